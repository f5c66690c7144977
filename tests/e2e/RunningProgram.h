#pragma once
// GpuTemp.exe started as a user would start it, observed and closed from outside.

#include <windows.h>

#include <chrono>
#include <string>

#include "tests/support/WindowAutomation.h"

namespace e2e {

// GpuTemp.exe beside this test program.
std::wstring programPath();
// The driver stand-in, copied beside this test program under a name no loader looks for.
std::wstring standInPath();
// The DLL search probe, copied beside this test program under a name no loader looks for.
std::wstring searchProbePath();
std::wstring directoryOf(const std::wstring& path);
// A new empty directory under %TEMP%, and its removal with everything in it.
std::wstring scratchDirectory();
void removeDirectoryTree(const std::wstring& directory);

class RunningProgram {
 public:
  // Starts exePath with workingDirectory as its current directory (the exe's own if empty). The
  // driver stand-in reads its settings from the environment this process passes on.
  explicit RunningProgram(const std::wstring& exePath, const std::wstring& workingDirectory = L"");
  ~RunningProgram();  // ends the program if a test left it running
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  DWORD processId() const noexcept { return info_.dwProcessId; }
  // The main window (class TForm2), shown or not; null if it did not appear in time.
  HWND waitForMainWindow(std::chrono::milliseconds timeout = automation::kFirstShowTimeout) const;
  // The program's open message box (dialog class #32770), read; its window is null if none
  // appeared in time.
  automation::MessageBoxInfo waitForMessageBox(std::chrono::milliseconds timeout = automation::kFirstShowTimeout) const;
  // Closes the main window as the user would and returns the exit code (STILL_ACTIVE on timeout).
  DWORD closeAndWait(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool hasExited() const;

 private:
  PROCESS_INFORMATION info_{};
};

// Takes the driver out of the system directory for the life of this object.
class DriverRemovedFromSystemDirectory {
 public:
  DriverRemovedFromSystemDirectory();
  ~DriverRemovedFromSystemDirectory();
  DriverRemovedFromSystemDirectory(const DriverRemovedFromSystemDirectory&) = delete;
  DriverRemovedFromSystemDirectory& operator=(const DriverRemovedFromSystemDirectory&) = delete;

 private:
  std::wstring installed_, parked_;
};

}  // namespace e2e
