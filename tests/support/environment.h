// The environment a test relies on. The caller's locale (LANG, LANGUAGE,
// LC_*, LOCPATH) and settings (VORLAN4_*) change what the program prints,
// in which encoding and where it looks for its drives; a test names the
// ones it needs and takes the caller's away, so that it passes whatever
// the caller's locale and settings are.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;  // <unistd.h> declares it only with _GNU_SOURCE

namespace testing_support {

using Settings = std::vector<std::pair<std::string, std::string>>;

inline bool isCallerSetting(const std::string& name) {
  return name == "LANG" || name == "LANGUAGE" || name == "LOCPATH" || name.rfind("LC_", 0) == 0 ||
         name.rfind("VORLAN4_", 0) == 0;
}

// The locale variables and VORLAN4_* settings this process holds now.
inline Settings callerSettings() {
  Settings found;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    std::string name = text.substr(0, equals);
    if (isCallerSetting(name)) found.emplace_back(std::move(name), text.substr(equals + 1));
  }
  return found;
}

// Takes every locale variable and VORLAN4_* setting away and sets
// `settings`: in a child before it starts the program, or through
// SettingsScope in this process.
inline void useOnlySettings(const Settings& settings) {
  for (const auto& [name, value] : callerSettings()) ::unsetenv(name.c_str());
  for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 1);
}

// While it lives, this process sees only `settings` (the C locale and no
// VORLAN4_* setting when there are none); the caller's come back after it.
class SettingsScope {
 public:
  explicit SettingsScope(const Settings& settings = {}) : saved_(callerSettings()) {
    useOnlySettings(settings);
  }
  ~SettingsScope() { useOnlySettings(saved_); }
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;

 private:
  Settings saved_;
};

}  // namespace testing_support
