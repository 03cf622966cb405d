/*
 * Wakes waiting threads through an auto-reset Windows event: a post made before the wait is kept
 * and lets one wait through. Holding interruptions back does nothing, as Windows runs console
 * handlers on their own thread.
 */
#include "platform/threads.h"

#include <windows.h>

#include <system_error>

namespace platform {

InterruptionsHeldBack::InterruptionsHeldBack() {}
InterruptionsHeldBack::~InterruptionsHeldBack() {}

Wakeup::Wakeup() : handle_(reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, FALSE, FALSE, nullptr))) {
  if (handle_ == 0) throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEvent");
}

Wakeup::~Wakeup() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

void Wakeup::post() { ::SetEvent(reinterpret_cast<HANDLE>(handle_)); }

bool Wakeup::wait(const InterruptionsHeldBack*) {
  ::WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
  return true;
}

}  // namespace platform
