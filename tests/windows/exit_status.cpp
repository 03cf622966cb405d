// exit_status.exe STATUS_FILE PROGRAM [ARGUMENTS...]: runs PROGRAM with the
// standard streams of this process, waits for its end and writes its whole
// 32-bit exit status in hexadecimal (0xC000001D) into STATUS_FILE, ending
// with status 0. Under Wine the Linux side sees only the low byte of a
// Windows exit status. The status has a file of its own, so that nothing
// the program prints can be taken for it.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: exit_status STATUS_FILE PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  // The arguments are quoted as they were given (none of the tests' holds a
  // quote or ends with a backslash).
  std::wstring commandLine;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) commandLine += L' ';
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
  DWORD status = 0;
  if (::WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.hProcess, &status)) {
    std::fprintf(stderr, "exit_status: no exit status (error %lu)\n", ::GetLastError());
    return 3;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  std::FILE* file = ::_wfopen(argv[1], L"w");
  if (!file) {
    std::fputs("exit_status: cannot write the status file\n", stderr);
    return 3;
  }
  std::fprintf(file, "0x%08lX\n", static_cast<unsigned long>(status));
  return std::fclose(file) == 0 ? 0 : 3;
}
