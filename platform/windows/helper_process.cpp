// Windows does not copy a process: no helper is ever started, and the work
// is done in the process itself.
#include "platform/helper_process.h"

namespace platform {

bool startHelper(HelperProcess&, std::mutex&, HelperWork) { return false; }

bool sendAll(std::intptr_t, const void*, std::size_t) { return false; }

bool receiveAll(std::intptr_t, void*, std::size_t) { return false; }

void stopHelper(HelperProcess& helper) { helper = {}; }

}  // namespace platform
