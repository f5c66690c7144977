/*
 * Finds windows by process and class, reads what a message box shows, and answers boxes from a
 * helper thread. Waiting goes through waitUntil, which polls, so the watched process needs no
 * cooperation. MessageBoxAnswerer loops over waitForMessageBox, the callback and pressOk; its
 * thread and the caller share one State, where the mutex guards the list of answered boxes and the
 * atomic flag ends the loop.
 */
#include "tests/support/WindowAutomation.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace automation {

using namespace std::chrono_literals;

namespace {

struct WindowSearch {
  DWORD processId;
  const wchar_t* wantedClass;
  std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM param) {
  auto& search = *reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search.processId && className(window) == search.wantedClass) search.found.push_back(window);
  // TRUE keeps the enumeration going, so all matches are gathered and not just the first.
  return TRUE;
}

}  // namespace

std::vector<HWND> topLevelWindows(DWORD processId, const wchar_t* wantedClass) {
  WindowSearch search{processId, wantedClass, {}};
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> messageOnlyWindows(DWORD processId, const wchar_t* wantedClass) {
  // EnumWindows does not list them; FindWindowEx under HWND_MESSAGE does.
  std::vector<HWND> found;
  // Each search resumes after the window found last; null starts at the first one, and a null
  // result ends the loop.
  for (HWND window = nullptr; (window = FindWindowExW(HWND_MESSAGE, window, wantedClass, nullptr));) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId) found.push_back(window);
  }
  return found;
}

std::wstring windowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  // One place more for the terminator; the text is then cut to what was copied, as it may change
  // between the two calls.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return text;
}

std::wstring className(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tried before the deadline is looked at, so the predicate runs at least once even with a
    // timeout of zero.
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

namespace {

MessageBoxInfo readMessageBox(HWND box) {
  MessageBoxInfo info;
  info.window = box;
  info.caption = windowText(box);
  info.owner = GetWindow(box, GW_OWNER);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    std::wstring cls = className(child);
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
      info.buttons.push_back(windowText(child));
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
      if ((style & SS_TYPEMASK) == SS_ICON) {
        // Some message boxes keep an empty icon control: only a control showing an icon counts.
        if (auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0))) {
          info.hasIcon = true;
          info.icon = icon;
        }
      } else if (info.text.empty()) {
        info.text = windowText(child);
      }
    }
  }
  return info;
}

HWND visibleMessageBox(DWORD processId) {
  for (HWND box : topLevelWindows(processId, L"#32770"))
    if (IsWindowVisible(box)) return box;
  return nullptr;
}

}  // namespace

MessageBoxInfo waitForMessageBox(DWORD processId, std::chrono::milliseconds timeout) {
  HWND box = nullptr;
  waitUntil([&] { return (box = visibleMessageBox(processId)) != nullptr; }, timeout);
  if (!box) return {};
  // The box's controls are filled in while it initialises; read once its OK button is there.
  MessageBoxInfo info;
  // After 2 s without a button the last reading is returned, with window set and buttons empty.
  waitUntil([&] { info = readMessageBox(box); return !info.buttons.empty(); }, 2s);
  return info;
}

void pressOk(HWND messageBox) {
  // Posted, not sent, so the caller does not wait while the box's thread handles the click.
  PostMessageW(messageBox, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(messageBox, IDOK)));
}

// The answering thread holds a plain pointer to this, so it must be joined before state_ goes;
// finish() in the destructor sees to that.
struct MessageBoxAnswerer::State {
  std::function<void(const MessageBoxInfo&)> whileOpen;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<MessageBoxInfo> answered;
};

MessageBoxAnswerer::MessageBoxAnswerer(std::function<void(const MessageBoxInfo& box)> whileOpen)
    : state_(std::make_unique<State>()) {
  state_->whileOpen = std::move(whileOpen);
  thread_ = std::thread([state = state_.get()] {
    DWORD self = GetCurrentProcessId();
    while (!state->stop) {
      // A short wait: while no box is open, stop is looked at about every 50 ms, which keeps
      // finish() quick.
      MessageBoxInfo box = waitForMessageBox(self, 50ms);
      if (!box.window) continue;
      if (state->whileOpen) state->whileOpen(box);
      pressOk(box.window);
      // Without this wait the next pass could find the same box still closing and record it twice.
      waitUntil([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); }, 5s);
      std::lock_guard lock(state->mutex);
      state->answered.push_back(box);
    }
  });
}

MessageBoxAnswerer::~MessageBoxAnswerer() { finish(); }

std::vector<MessageBoxInfo> MessageBoxAnswerer::answered(std::size_t atLeast, std::chrono::milliseconds timeout) {
  waitUntil([&] {
    std::lock_guard lock(state_->mutex);
    return state_->answered.size() >= atLeast;
  }, timeout);
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

std::vector<MessageBoxInfo> MessageBoxAnswerer::finish() {
  // The flag is read between boxes, so a box in hand is completed before the join returns.
  // joinable() lets the destructor come here again after a test has called finish() itself.
  state_->stop = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

}  // namespace automation
