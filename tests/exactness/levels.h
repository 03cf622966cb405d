// The instruction-set levels of the fast routines that this machine can run,
// so that every path, the scalar fall-back included, is compared with the
// straightforward forms.
#pragma once

#include <string>
#include <vector>

#include "driver/vector_level.h"

namespace exactness {

inline std::vector<driver::VectorLevel> driverLevels() {
  std::vector<driver::VectorLevel> levels;
  for (const auto level : {driver::VectorLevel::Scalar, driver::VectorLevel::Avx2, driver::VectorLevel::Avx512})
    if (level <= driver::machineVectorLevel()) levels.push_back(level);
  return levels;
}

inline std::string levelName(driver::VectorLevel level) {
  switch (level) {
    case driver::VectorLevel::Scalar: return "scalar";
    case driver::VectorLevel::Avx2: return "AVX2";
    case driver::VectorLevel::Avx512: return "AVX-512";
  }
  return "?";
}

// Sets a level for the lifetime of the object, then goes back to the widest.
class DriverLevel {
 public:
  explicit DriverLevel(driver::VectorLevel level) { driver::useVectorLevel(level); }
  ~DriverLevel() { driver::useVectorLevel(driver::machineVectorLevel()); }
  DriverLevel(const DriverLevel&) = delete;
  DriverLevel& operator=(const DriverLevel&) = delete;
};

}  // namespace exactness
