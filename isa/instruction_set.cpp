/*
 * Keeps one process-wide level that starts at the widest the machine has and can be lowered or
 * raised again, but not beyond that. A textual setting is matched to a level, checked against the
 * machine and only then stored through useLevel. Changes are plain writes, so they belong before
 * other threads read the level.
 */
#include "isa/instruction_set.h"

#include <cstdlib>

#include "isa/detection.h"

namespace isa {
namespace {

// Detected on first use, which may come while the program's statics are
// initialised.
const Features& machine() {
  static const Features features = detectFeatures();
  return features;
}

// Returned by reference so that useLevel can overwrite it; the initialiser runs once, so later
// calls keep the chosen level.
Level& inUse() {
  static Level current = machine().widest;
  return current;
}

constexpr Level AllLevels[] = {Level::Plain, Level::Avx2, Level::Avx512};

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Level machineLevel() { return machine().widest; }

Level level() { return inUse(); }

Level useLevel(Level level) {
  // Relies on Level being declared from narrowest to widest: Avx512 requested on an Avx2 machine
  // stores Avx2.
  inUse() = level > machineLevel() ? machineLevel() : level;
  return inUse();
}

bool wideByteScanner() { return inUse() == Level::Avx512 && machine().byteShuffles; }

std::string_view levelName(Level level) {
  switch (level) {
    case Level::Plain: return "plain";
    case Level::Avx2: return "avx2";
    case Level::Avx512: return "avx512";
  }
  return "?";
}

std::optional<Level> levelNamed(std::string_view name) {
  for (const Level level : AllLevels) {
    const std::string_view known = levelName(level);
    // Equal lengths keep known[i] in range below.
    if (name.size() != known.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i) same = same && lowerCase(name[i]) == known[i];
    if (same) return level;
  }
  return std::nullopt;
}

bool chooseLevel(const char* setting, std::string& message) {
  if (setting == nullptr) return true;
  const std::optional<Level> level = levelNamed(setting);
  if (!level) {
    message = std::string("vorlan4: VORLAN4_ISA must be plain, avx2 or avx512, not '") + setting + "'";
    return false;
  }
  // Refused here because useLevel would silently settle for a narrower level.
  if (*level > machineLevel()) {
    message = std::string("vorlan4: VORLAN4_ISA=") + setting + " asks for an instruction set that this " +
              "processor lacks (the widest it has is " + std::string(levelName(machineLevel())) + ")";
    return false;
  }
  useLevel(*level);
  return true;
}

bool chooseLevelFromEnvironment(std::string& message) {
  return chooseLevel(std::getenv("VORLAN4_ISA"), message);
}

}  // namespace isa
