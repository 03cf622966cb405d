// Helper processes: copies of this process that work beside it, each over a
// connection of its own (the drawing module draws in them, pictures/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

// A helper, as the process that started it sees it.
struct HelperProcess {
  std::intptr_t process = -1;     // the system's handle of the helper; -1: none
  std::intptr_t connection = -1;  // this process's end of its connection
};

// What a helper does: it reads its requests on `connection` and writes its
// answers there (sendAll, receiveAll) until that ends; what it returns is
// its exit status.
using HelperWork = int (*)(std::intptr_t connection);

// Starts a helper: a copy of this process, made while `steady` is held (so
// that no thread of this one is in the middle of what the copy goes on
// with), that runs `work` on its end of a new connection and then ends. In
// the copy the connections of the helpers started before are closed, so
// that each helper sees its connection end when this process lets it go or
// ends. False where no helper can be started, and always where the system
// does not copy processes (Windows): the work is then done here.
bool startHelper(HelperProcess& helper, std::mutex& steady, HelperWork work);

// Writes, or reads, all `size` bytes at `data` on an end of a connection;
// false where the other end has gone (never a signal that ends this
// process).
bool sendAll(std::intptr_t connection, const void* data, std::size_t size);
bool receiveAll(std::intptr_t connection, void* data, std::size_t size);

// Ends a helper at once: its connection closed, the process killed and
// waited for. The helper is none afterwards.
void stopHelper(HelperProcess& helper);

}  // namespace platform
