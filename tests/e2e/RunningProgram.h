#pragma once
// GpuTemp.exe started as a user would start it, observed and closed from outside.

#include <windows.h>

#include <chrono>
#include <string>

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
  // The main window (class TForm2), shown or not; null if it did not appear in time. The time
  // allows for a slow first start: the first program with a window in a Wine session that has
  // none yet took 17-19 s in the emulated machine beside other work.
  HWND waitForMainWindow(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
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

// Sets the screen's DPI for programs started from now on, for the life of this object.
class ScreenDpi {
 public:
  explicit ScreenDpi(DWORD dpi);
  ~ScreenDpi();
  ScreenDpi(const ScreenDpi&) = delete;
  ScreenDpi& operator=(const ScreenDpi&) = delete;

 private:
  DWORD previous_ = 0;
  bool hadValue_ = false;
};

}  // namespace e2e
