// The instruction set that the vector routines run on: the one seam between
// the program and the processor. The levels are named here, the machine's is
// detected here once, and every dispatched routine (the lead sums, the
// covariance, the eigen solver's kernels, the score sums, the reader's
// scanner) takes the level in use from here. Every level performs the same
// double operations on the same operands in the same order, so all give the
// same bits; the widest the machine has is used unless VORLAN4_ISA or a test
// asks for less.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace isa {

// Plain is the portable form of every routine, the one that processors
// without vector kernels of their own run.
enum class Level { Plain, Avx2, Avx512 };

// Whether this build carries the x86-64 vector kernels (the build decides,
// from the target processor). Without them every level but Plain is absent.
inline constexpr bool X86Kernels = VORLAN4_X86_KERNELS != 0;

// The widest level this machine supports.
Level machineLevel();
// The level in use.
Level level();
// Uses `level`, or the machine's widest if `level` is wider; returns the
// level now in use. For the tests, which compare every path.
Level useLevel(Level level);

// Whether the reader's wide scanner may run: the AVX-512 level in use and the
// byte-shuffle instructions it takes (AVX-512 BW, VBMI and VBMI2) present.
bool wideByteScanner();

// "plain", "avx2", "avx512".
std::string_view levelName(Level level);
// The level of that name (letter case ignored), if there is one.
std::optional<Level> levelNamed(std::string_view name);

// Applies the setting of VORLAN4_ISA (`setting`, null when unset) before a
// run. Returns false, with a message for the user, for an unknown value or a
// level that this machine lacks.
bool chooseLevel(const char* setting, std::string& message);
// The same with the program's environment.
bool chooseLevelFromEnvironment(std::string& message);

}  // namespace isa
