// The terminal as GpuTemp's window. Starts GpuTemp.exe and, while it runs, prints one UTF-8 line on
// standard output for each change a user would see:
//   GpuTemp: GPU 현재온도 = 62                          the window's title, when the window is shown
//   GpuTemp message box "Error": Couldn't find nvidia dll   a message box, when it opens
//   GpuTemp exited with code 0                         last line
// and takes one command per line on standard input:
//   (empty line)   presses OK on the open message box
//   close          closes the window as a user would (WM_CLOSE; an open message box is closed first)
// The end of standard input closes the window too. Exits with GpuTemp's exit code.
//
//   TerminalWindow.exe [--close-after SECONDS] PATH\GpuTemp.exe
//     --close-after   closes the window SECONDS after the program first shows something
//
// scripts/run.sh drives it, on this machine or inside the emulated one.

#include <windows.h>

#include <chrono>
#include <cwchar>
#include <optional>
#include <string>

#include "terminal-window/CommandLines.h"
#include "tests/support/WindowAutomation.h"
#include "vcl/Win32Handles.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One write per line, so that a reader on a pipe or a serial line never sees half a line.
void printLine(const std::wstring& line) {
  std::wstring withEnd = line + L"\n";
  int size = WideCharToMultiByte(CP_UTF8, 0, withEnd.data(), static_cast<int>(withEnd.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, withEnd.data(), static_cast<int>(withEnd.size()), utf8.data(), size, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

struct Options {
  std::wstring program;
  std::optional<std::chrono::seconds> closeAfter;
};

std::optional<Options> parse(int argc, wchar_t** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--close-after") == 0 && i + 1 < argc) {
      options.closeAfter = std::chrono::seconds(std::wcstol(argv[++i], nullptr, 10));
    } else if (options.program.empty()) {
      options.program = argv[i];
    } else {
      return std::nullopt;
    }
  }
  if (options.program.empty()) return std::nullopt;
  return options;
}

// What the user sees of the running program, and what the user does to it.
class Watcher {
 public:
  explicit Watcher(DWORD processId) : processId_(processId) {}

  // Prints what changed since the last look.
  void look() {
    HWND box = visibleMessageBox();
    if (box && box != reportedBox_) {
      automation::MessageBoxInfo info = automation::waitForMessageBox(processId_, 0ms);
      if (info.window) {
        reportedBox_ = info.window;
        printLine(L"GpuTemp message box \"" + info.caption + L"\": " + info.text);
        printLine(L"  (Enter presses OK)");
        noteShown();
      }
    }
    HWND main = mainWindow();
    if (main && IsWindowVisible(main)) {
      shownWindow_ = main;
      std::wstring title = automation::windowText(main);
      if (title != reportedTitle_) {
        reportedTitle_ = title;
        printLine(L"GpuTemp: " + title);
      }
      noteShown();
    }
  }

  void pressOk() {
    if (HWND box = visibleMessageBox())
      automation::pressOk(box);
    else
      printLine(L"(no message box is open: type close, or press Ctrl-C in run.sh, to close the window)");
  }

  // Closes the window the way a user would: an open box first, then the window, each only once
  // look() has shown it here. Called on every round once asked, until the program has gone. The
  // program creates its window before it shows a message at start-up: a close sent to the window
  // then, before the message, would be lost.
  void close() {
    if (HWND box = visibleMessageBox()) {
      if (box != reportedBox_) return;
      if (box != closedBox_) PostMessageW(box, WM_CLOSE, 0, 0);
      closedBox_ = box;
      return;
    }
    HWND main = mainWindow();
    if (!main || main != shownWindow_ || !IsWindowVisible(main)) return;
    if (main != closedWindow_) PostMessageW(main, WM_CLOSE, 0, 0);
    closedWindow_ = main;
  }

  std::optional<Clock::time_point> firstShown() const { return firstShown_; }

 private:
  HWND visibleMessageBox() const {
    for (HWND box : automation::topLevelWindows(processId_, L"#32770"))
      if (IsWindowVisible(box)) return box;
    return nullptr;
  }
  HWND mainWindow() const {
    auto windows = automation::topLevelWindows(processId_, L"TForm2");
    return windows.empty() ? nullptr : windows.front();
  }
  void noteShown() {
    if (!firstShown_) firstShown_ = Clock::now();
  }

  DWORD processId_;
  HWND reportedBox_ = nullptr;
  std::wstring reportedTitle_;
  HWND closedBox_ = nullptr;
  HWND closedWindow_ = nullptr;
  HWND shownWindow_ = nullptr;
  std::optional<Clock::time_point> firstShown_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::optional<Options> options = parse(argc, argv);
  if (!options) {
    printLine(L"usage: TerminalWindow.exe [--close-after SECONDS] PATH\\GpuTemp.exe");
    return 2;
  }
  // The program's folder, as a user's double-click gives it; a program named without one is in
  // this working directory already.
  size_t folderEnd = options->program.find_last_of(L"\\/:");
  std::wstring directory = folderEnd == std::wstring::npos ? L"" : options->program.substr(0, folderEnd + 1);
  std::wstring commandLine = L"\"" + options->program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(options->program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &started)) {
    printLine(L"could not start " + options->program + L" (error " + std::to_wstring(GetLastError()) + L")");
    return 127;
  }
  UniqueKernelHandle process(started.hProcess);
  UniqueKernelHandle thread(started.hThread);

  CommandLines commands(GetStdHandle(STD_INPUT_HANDLE));
  Watcher watcher(started.dwProcessId);
  bool closing = false;
  while (WaitForSingleObject(process.get(), 50) == WAIT_TIMEOUT) {
    watcher.look();
    while (std::optional<std::string> command = commands.next()) {
      if (command->empty())
        watcher.pressOk();
      else if (*command == "close")
        closing = true;
      else
        printLine(L"(Enter presses OK on a message box; close closes the window)");
    }
    if (commands.ended()) closing = true;
    if (!closing && options->closeAfter && watcher.firstShown() &&
        Clock::now() - *watcher.firstShown() >= *options->closeAfter) {
      printLine(L"(" + std::to_wstring(options->closeAfter->count()) + L" seconds are up: closing the window)");
      closing = true;
    }
    if (closing) watcher.close();
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.get(), &exitCode);
  printLine(L"GpuTemp exited with code " + std::to_wstring(exitCode));
  return static_cast<int>(exitCode);
}
