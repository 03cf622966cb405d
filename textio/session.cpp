/*
 * Hands session setup to the platform layer; the broken-pipe setting is made only after the
 * console encoding is accepted.
 */
#include "textio/session.h"

#include "platform/console.h"
#include "platform/filesystem.h"
#include "platform/interruption.h"

namespace textio {

bool startSession(std::string& message) {
  if (!platform::consoleChooseEncoding(message)) return false;
  platform::consoleIgnoreBrokenPipe();
  return true;
}

void mapDrive(char letter, const std::string& directory) {
  platform::setDriveDirectory(letter, directory);
}

SystemHelp systemHelp() {
  // Filled by position: the fields are all strings, so this order must follow SystemHelp's
  // declaration.
  return {platform::defaultDriveForHelp('d'), platform::defaultConsoleEncodingForHelp(),
          platform::failureExitStatusForHelp(), platform::interruptionRequestsForHelp(),
          platform::interruptionExitStatusForHelp()};
}

}  // namespace textio
