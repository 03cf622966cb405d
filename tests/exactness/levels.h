// The instruction-set levels that this machine can run, so that every path,
// the plain forms included, is compared with the straightforward forms.
#pragma once

#include <string>
#include <vector>

#include "isa/instruction_set.h"

namespace exactness {

inline std::vector<isa::Level> levels() {
  std::vector<isa::Level> levels;
  for (const auto level : {isa::Level::Plain, isa::Level::Avx2, isa::Level::Avx512})
    if (level <= isa::machineLevel()) levels.push_back(level);
  return levels;
}

inline std::string levelName(isa::Level level) { return std::string(isa::levelName(level)); }

// Sets a level for the lifetime of the object, then goes back to the widest.
class UseLevel {
 public:
  explicit UseLevel(isa::Level level) { isa::useLevel(level); }
  ~UseLevel() { isa::useLevel(isa::machineLevel()); }
  UseLevel(const UseLevel&) = delete;
  UseLevel& operator=(const UseLevel&) = delete;
};

}  // namespace exactness
