// Small helpers that every test area uses: whole files read and written as
// bytes, and a scope in which a test run as root meets permission bits as a
// user does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testing_support {

inline std::string readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void writeFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Root bypasses permission bits; while a scope lives, the test runs as the
// effective user and group "nobody" so that mode bits refuse as they do for a user.
class UnprivilegedScope {
 public:
  static constexpr uid_t Nobody = 65534;

  UnprivilegedScope() : dropped_(::geteuid() == 0) {
    if (dropped_) {
      EXPECT_EQ(::setegid(Nobody), 0);
      EXPECT_EQ(::seteuid(Nobody), 0);
    }
  }
  ~UnprivilegedScope() {
    if (dropped_) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
  }
  UnprivilegedScope(const UnprivilegedScope&) = delete;
  UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

 private:
  bool dropped_;
};

}  // namespace testing_support
