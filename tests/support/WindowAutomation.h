#pragma once
// Finding, reading and answering windows from outside, as UI automation does on Windows. Works
// across processes, so the same calls drive a message box of this process (from a helper thread)
// or the real program started by a test or the bench. Needs no test framework.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace automation {

// Top-level windows of one process (visible or not) whose class is className.
std::vector<HWND> topLevelWindows(DWORD processId, const wchar_t* className);
// Message-only windows (HWND_MESSAGE) of one process whose class is className.
std::vector<HWND> messageOnlyWindows(DWORD processId, const wchar_t* className);

std::wstring windowText(HWND window);
std::wstring className(HWND window);

// How long the first thing a started program shows (its window, or a message box before it) may
// take: a slow first start, as in the emulated machine beside other work (17-19 s there under
// Wine 8, and longer under Wine 10), is no fault of the program's.
constexpr std::chrono::seconds kFirstShowTimeout{90};

// Polls until predicate() holds or timeout passes; returns whether it held.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A message box (class #32770) as a user sees it.
struct MessageBoxInfo {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;
  bool hasIcon = false;
  HICON icon = nullptr;    // the icon it shows: a handle of the showing process, so compare in process only
  HWND owner = nullptr;    // the window it belongs to, if any
  std::vector<std::wstring> buttons;  // captions of the visible buttons
};

// Waits for a visible message box of the process and reads it; window stays null on timeout.
MessageBoxInfo waitForMessageBox(DWORD processId, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Presses the box's OK button.
void pressOk(HWND messageBox);

// Answers every message box this process shows while it lives, from a thread of its own: reads
// the box, runs whileOpen with it, presses OK, and keeps what the box showed once it has gone. For
// in-process tests of code that shows a modal box.
class MessageBoxAnswerer {
 public:
  // whileOpen runs on the answering thread while the box is open: to look at what had happened by
  // then, or to hold the box open until something has happened.
  explicit MessageBoxAnswerer(std::function<void(const MessageBoxInfo& box)> whileOpen = {});
  ~MessageBoxAnswerer();  // stops answering, as finish() does
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  // Boxes answered so far; waits up to timeout for at least `atLeast` of them.
  std::vector<MessageBoxInfo> answered(std::size_t atLeast = 0,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Stops answering once the box in hand (if any) is answered, and returns every box answered.
  std::vector<MessageBoxInfo> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace automation
