# Compiler settings shared by every target of the project.
#
# The arithmetic of the analysis is part of its contract: every product is
# rounded on its own before the addition that follows it, so contraction into
# fused multiply-adds is switched off everywhere. The compilers' default IEEE
# semantics are kept: no option that lets them reorder, fuse or approximate
# floating-point operations is ever added here.

# VORLAN4_FUZZ (clang only) instruments every target for libFuzzer, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and builds the fuzz_<name>
# executables of tests/fuzz.
option(VORLAN4_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(VORLAN4_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VORLAN4_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
endif()

function(vorlan4_target_options target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -ffp-contract=off
      -Wall -Wextra -Wpedantic -Wshadow)
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /fp:precise /W4)
  endif()
  if(VORLAN4_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(VORLAN4_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
                           -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
