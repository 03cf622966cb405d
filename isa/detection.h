// What the processor offers, asked once: the one place that asks it. One
// implementation per processor family, chosen by the build.
#pragma once

#include "isa/instruction_set.h"

namespace isa {

struct Features {
  Level widest = Level::Plain;
  bool byteShuffles = false;  // AVX-512 BW, VBMI and VBMI2
};

Features detectFeatures();

}  // namespace isa
