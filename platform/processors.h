// How many processors this process may run on.
#pragma once

namespace platform {

// The processors the process is allowed to use (its affinity), at least 1.
int usableProcessorCount();

}  // namespace platform
