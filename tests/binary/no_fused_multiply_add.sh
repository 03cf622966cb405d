#!/bin/sh
# Fails when the program holds any fused multiply-add instruction: every
# product of the analysis is rounded on its own before the addition that
# follows it, whatever the compiler or the processor.
#
#   no_fused_multiply_add.sh OBJDUMP PROGRAM
#
# x86-64: the FMA3 and FMA4 forms (vfmadd..., vfmsub..., vfnmadd...,
# vfnmsub..., vfmaddsub..., vfmsubadd..., scalar, packed and AVX-512 alike).
# aarch64: fmadd, fmsub, fnmadd, fnmsub, the vector fmla and fmls (also by
# element, and their widening forms fmlal, fmlsl), and SVE's fmad, fmsb,
# fnmad, fnmsb, fnmla, fnmls.
set -eu
objdump=$1
program=$2

listing=$("$objdump" -d --no-show-raw-insn "$program")
mnemonics=$(printf '%s\n' "$listing" | awk -F '\t' 'NF >= 2 { split($2, word, " "); print word[1] }')

# A listing without floating-point multiplications is no listing of this
# program: the disassembler did not understand it.
if ! printf '%s\n' "$mnemonics" | grep -Eq '^(v?mul[sp][sd]|fmul)'; then
  echo "no floating-point multiplication found in the disassembly of $program" >&2
  exit 1
fi

fused=$(printf '%s\n' "$mnemonics" |
  grep -E '^(vf(n)?m(add|sub)|vfmaddsub|vfmsubadd|f(n)?madd|f(n)?msub|fmla|fmls|fmlal|fmlsl|f(n)?mad|f(n)?msb|fnmla|fnmls)' |
  sort | uniq -c || true)
if [ -n "$fused" ]; then
  echo "fused multiply-add instructions in $program:" >&2
  printf '%s\n' "$fused" >&2
  printf '%s\n' "$listing" |
    grep -E '	(vf(n)?m(add|sub)|vfmaddsub|vfmsubadd|f(n)?madd|f(n)?msub|fmla|fmls|fmlal|fmlsl|f(n)?mad|f(n)?msb|fnmla|fnmls)' |
    head -20 >&2
  exit 1
fi
echo "no fused multiply-add in $program ($(printf '%s\n' "$mnemonics" | wc -l) instructions)"
