#pragma once
// Finding, reading and answering windows from outside, as UI automation does on Windows. Works
// across processes, so the same calls drive a message box of this process (from a helper thread)
// or the real program started by a test.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace automation {

using namespace std::chrono_literals;

// Top-level windows of one process (visible or not) whose class is className.
std::vector<HWND> topLevelWindows(DWORD processId, const wchar_t* className);

std::wstring windowText(HWND window);
std::wstring className(HWND window);

// Polls until predicate() holds or timeout passes; returns whether it held.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = 10s);

// A message box (class #32770) as a user sees it.
struct MessageBoxInfo {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;
  bool hasIcon = false;
  HWND owner = nullptr;    // the window it belongs to, if any
  std::vector<std::wstring> buttons;  // captions of the visible buttons
};

// Waits for a visible message box of the process and reads it; window stays null on timeout.
MessageBoxInfo waitForMessageBox(DWORD processId, std::chrono::milliseconds timeout = 10s);
// Presses the box's OK button.
void pressOk(HWND messageBox);

// Answers every message box this process shows, from a thread of its own, and keeps what each
// showed. For in-process tests of code that shows a modal box.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer();
  ~MessageBoxAnswerer();
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  // Boxes answered so far; waits up to timeout for at least `atLeast` of them.
  std::vector<MessageBoxInfo> answered(size_t atLeast = 0, std::chrono::milliseconds timeout = 5s);

 private:
  struct State;
  State* state_;
  std::thread thread_;
};

}  // namespace automation
