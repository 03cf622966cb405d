/*
 * Turns the answer to a refused open into the number its failure report carries.
 */
#include "textio/open_failure.h"

namespace textio {

int openFailureNumber(platform::FileAnswer answer) {
  switch (answer) {
    case platform::FileAnswer::NotFound: return 29;
    case platform::FileAnswer::AccessDenied: return 9;
    case platform::FileAnswer::InvalidDrive: return 42;
    case platform::FileAnswer::InvalidName: return 43;
    case platform::FileAnswer::OtherRefusal:
    // Done is no refusal, yet it too gives 30.
    case platform::FileAnswer::Done: break;
  }
  return 30;
}

}  // namespace textio
