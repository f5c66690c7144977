/*
 * Starts the program under test as a child process, finds its windows by process id, and ends it
 * when the owning object goes away. Path helpers look beside the test exe, so the tests do not
 * depend on the current directory. Constructors take something over (a process, or the driver's
 * place in the system directory) and destructors give it back, so a test that stops early still
 * cleans up.
 */
#include "tests/e2e/RunningProgram.h"

#include <stdexcept>
#include <vector>

#include "tests/support/InstalledStandIn.h"
#include "tests/support/WindowAutomation.h"

namespace e2e {

using namespace std::chrono_literals;

std::wstring directoryOf(const std::wstring& path) {
  // The separator is dropped: "C:\t\GpuTemp.exe" gives "C:\t". A path without a separator comes
  // back whole, since substr then gets npos as its length.
  return path.substr(0, path.find_last_of(L"\\/"));
}

namespace {

std::wstring besideThisProgram(const wchar_t* fileName) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return directoryOf(self) + L"\\" + fileName;
}

}  // namespace

std::wstring programPath() { return besideThisProgram(L"GpuTemp.exe"); }
std::wstring standInPath() { return besideThisProgram(L"nvapi-stand-in.dll"); }
std::wstring searchProbePath() { return besideThisProgram(L"search-probe.dll"); }

std::wstring scratchDirectory() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  for (unsigned attempt = 0;; ++attempt) {
    // A name already taken only moves on to the next attempt number. Any other error throws,
    // because retrying it could loop forever.
    std::wstring directory = std::wstring(temp) + L"gputemp-e2e-" + std::to_wstring(GetCurrentProcessId()) +
                             L"-" + std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(attempt);
    if (CreateDirectoryW(directory.c_str(), nullptr)) return directory;
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no scratch directory");
  }
}

void removeDirectoryTree(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      // Following ".." would climb out of the tree and delete its parent. The continue still runs
      // FindNextFileW, as it jumps to the loop's condition.
      if (name == L"." || name == L"..") continue;
      std::wstring path = directory + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeDirectoryTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &entry));
    // Closed before the removal below, since an open search handle keeps the directory in use.
    FindClose(search);
  }
  RemoveDirectoryW(directory.c_str());
}

RunningProgram::RunningProgram(const std::wstring& exePath, const std::wstring& workingDirectory) {
  std::wstring directory = workingDirectory.empty() ? directoryOf(exePath) : workingDirectory;
  // CreateProcessW may write to its command line, so this must be a modifiable string. The quotes
  // keep a path with spaces as one argument.
  std::wstring commandLine = L"\"" + exePath + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.c_str(), &startup, &info_))
    throw std::runtime_error("could not start GpuTemp.exe");
}

RunningProgram::~RunningProgram() {
  if (!hasExited()) {
    TerminateProcess(info_.hProcess, 99);
    // TerminateProcess returns before the process is gone, so its end is awaited for up to five
    // seconds.
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

HWND RunningProgram::waitForMainWindow(std::chrono::milliseconds timeout) const {
  HWND window = nullptr;
  automation::waitUntil(
      [&] {
        auto windows = automation::topLevelWindows(processId(), L"TForm2");
        // Assigned on each poll, so a timeout leaves null for the caller.
        window = windows.empty() ? nullptr : windows.front();
        return window != nullptr;
      },
      timeout);
  return window;
}

automation::MessageBoxInfo RunningProgram::waitForMessageBox(std::chrono::milliseconds timeout) const {
  return automation::waitForMessageBox(processId(), timeout);
}

bool RunningProgram::hasExited() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0; }

DWORD RunningProgram::closeAndWait(std::chrono::milliseconds timeout) {
  // Posted rather than sent, so a busy program cannot block the test here. Without a window within
  // a second, only the wait for exit remains.
  if (HWND window = waitForMainWindow(1s)) PostMessageW(window, WM_CLOSE, 0, 0);
  WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count()));
  DWORD exitCode = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &exitCode);
  return exitCode;
}

DriverRemovedFromSystemDirectory::DriverRemovedFromSystemDirectory()
    : installed_(standin::systemDriverPath()), parked_(installed_ + L".parked-by-test") {
  // An empty parked_ records that nothing was moved, and the destructor then restores nothing.
  if (!MoveFileExW(installed_.c_str(), parked_.c_str(), MOVEFILE_REPLACE_EXISTING)) parked_.clear();
}

DriverRemovedFromSystemDirectory::~DriverRemovedFromSystemDirectory() {
  if (!parked_.empty()) MoveFileExW(parked_.c_str(), installed_.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace e2e
