// The main window's title as another program sees it: the program's own Form2 runs in a process of
// its own (MainWindowTicks --run, beside this exe), and this process writes its title from outside.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/StandInDriver.h"
#include "tests/support/TestSystem.h"
#include "tests/support/WindowAutomation.h"
#include "vcl/Win32Handles.h"

namespace {

TEST(MainWindowTitle, ATitleChangedByAnotherProgramIsPutRightOnTheNextTick) {
  const std::wstring reading = L"GPU \uD604\uC7AC\uC628\uB3C4 = 57\n";
  standin::ScopedConfig scoped(L"temps=57");
  std::wstring commandLine = L"\"" + testsystem::besideThisExe(L"MainWindowTicks.exe") + L"\" --run";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &started))
      << "MainWindowTicks.exe did not start: error " << GetLastError();
  UniqueKernelHandle process(started.hProcess), thread(started.hThread);

  HWND window = nullptr;
  bool shown = automation::waitUntil([&] {
    std::vector<HWND> windows = automation::topLevelWindows(started.dwProcessId, L"TForm2");
    window = windows.empty() ? nullptr : windows.front();
    return window && automation::windowText(window) == reading;
  }, automation::kFirstShowTimeout);
  if (shown) {
    // Twice: the form learns of each write from outside, not only of the first. The write has
    // taken when SetWindowTextW returns TRUE; the title is not read back here, since on a slow
    // machine the next tick may already have put it right.
    for (int write = 0; write < 2; ++write) {
      EXPECT_TRUE(SetWindowTextW(window, L"Changed elsewhere"));
      EXPECT_TRUE(automation::waitUntil([&] { return automation::windowText(window) == reading; }))
          << "the title was not put right, after write " << write + 1;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (WaitForSingleObject(process.get(), 15000) != WAIT_OBJECT_0) TerminateProcess(process.get(), 1);
  DWORD exitCode = STILL_ACTIVE;
  GetExitCodeProcess(process.get(), &exitCode);
  ASSERT_TRUE(shown) << "the window never showed the reading";
  EXPECT_EQ(exitCode, 0u);
}

}  // namespace
