// The instruction set that the lead statistics and the score shares run on.
// Every level performs the same double operations on the same operands in the
// same order, so all give the same bits; the widest one the machine has is
// chosen when the program starts. Tests lower it to compare every path.
#pragma once

namespace driver {

enum class VectorLevel { Scalar, Avx2, Avx512 };

// The widest level this machine supports.
VectorLevel machineVectorLevel();
// The level in use.
VectorLevel vectorLevel();
// Uses `level`, or the machine's widest if `level` is wider; returns the level
// now in use.
VectorLevel useVectorLevel(VectorLevel level);

}  // namespace driver
