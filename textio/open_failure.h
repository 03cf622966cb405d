// Inside textio: the failure number of an open that the system refused
// with `answer` (29 not found, 9 access denied, 42, 43, else 30).
#pragma once

#include "platform/filesystem.h"

namespace textio {

int openFailureNumber(platform::FileAnswer answer);

}  // namespace textio
