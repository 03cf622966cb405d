// exit_status.exe PROGRAM [ARGUMENTS...]: runs PROGRAM with the standard
// streams of this process and prints its whole 32-bit exit status in
// hexadecimal (0xC000001D) on standard output, ending with status 0. Under
// Wine the Linux side sees only the low byte of a Windows exit status.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: exit_status PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  // The arguments are quoted as they were given (none of the tests' holds a
  // quote or ends with a backslash).
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    commandLine += L'"';
    commandLine += argv[i];
    commandLine += L'"';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "exit_status: cannot start the program (error %lu)\n", ::GetLastError());
    return 3;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  std::fflush(stdout);
  std::printf("0x%08lX\n", static_cast<unsigned long>(status));
  return 0;
}
