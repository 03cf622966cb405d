// Prints what `vorlan4 --help` and `vorlan4 --version` print, from the same
// library, for help2man to make the manual page from: the page then needs
// only this program, not vorlan4, and is made with vorlan4, so that a build
// of the program alone has it to install.
//
//   print_help --help | --version
#include <cstdio>
#include <string_view>

#include "app/command_line.h"

int main(int argc, char** argv) {
  const std::string_view asked = argc == 2 ? argv[1] : "";
  if (asked == "--help") {
    std::fputs(driver::usageText().c_str(), stdout);
    return 0;
  }
  if (asked == "--version") {
    std::fputs(driver::versionText().c_str(), stdout);
    return 0;
  }
  std::fputs("usage: print_help --help | --version\n", stderr);
  return 2;
}
