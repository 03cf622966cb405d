#include "textio/session.h"

#include "platform/console.h"
#include "platform/filesystem.h"

namespace textio {

bool startSession(std::string& message) {
  if (!platform::consoleChooseEncoding(message)) return false;
  platform::consoleIgnoreBrokenPipe();
  return true;
}

void mapDrive(char letter, const std::string& directory) {
  platform::setDriveDirectory(letter, directory);
}

}  // namespace textio
