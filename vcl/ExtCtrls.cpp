#include "vcl/ExtCtrls.h"

#include "vcl/FormDescription.h"
#include "vcl/Forms.h"

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr wchar_t kTimerWindowClass[] = L"VclTimerWindow";

}  // namespace

TTimer::TTimer(TComponent* Owner) : TComponent(Owner) {
  static const ATOM windowClass = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &TTimer::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTimerWindowClass;
    ATOM atom = RegisterClassExW(&wc);
    if (!atom) throw Exception(UnicodeString().sprintf(L"Cannot register the timer window class (error %lu)", GetLastError()));
    return atom;
  }();
  (void)windowClass;
  CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
  if (!window_) throw Exception(UnicodeString().sprintf(L"Cannot create the timer's window (error %lu)", GetLastError()));
}

TTimer::~TTimer() = default;  // destroying the window kills its timer

void TTimer::SetInterval(unsigned milliseconds) {
  interval_ = milliseconds;
  UpdateTimer();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::SetStoredProperty(const std::wstring& name, const PropertyValue& value) {
  if (name == L"Interval") {
    int interval = value.AsInteger();
    if (interval < 0) throw Exception(L"needs a value of 0 or more");
    interval_ = static_cast<unsigned>(interval);
  } else if (name == L"Enabled") {
    enabled_ = value.AsBoolean();
  } else {
    TComponent::SetStoredProperty(name, value);
  }
}

void TTimer::SetStoredEvent(const std::wstring& name, TNotifyEvent handler) {
  if (name == L"OnTimer")
    onTimer_ = std::move(handler);
  else
    TComponent::SetStoredEvent(name, std::move(handler));
}

void TTimer::Loaded() { UpdateTimer(); }

void TTimer::UpdateTimer() {
  if (!window_) return;
  if (running_) KillTimer(window_.get(), kTimerId);
  running_ = false;
  if (enabled_ && interval_ != 0 && onTimer_) {
    if (!SetTimer(window_.get(), kTimerId, interval_, nullptr))
      throw Exception(UnicodeString().sprintf(L"Not enough timers available (error %lu)", GetLastError()));
    running_ = true;
  }
}

void TTimer::Tick() noexcept {
  if (inHandler_ || !running_) return;
  inHandler_ = true;
  try {
    TNotifyEvent handler = onTimer_;  // the handler may replace OnTimer while it runs
    if (handler) handler(this);
  } catch (...) {
    Application->HandleException(this);
  }
  inHandler_ = false;
}

LRESULT CALLBACK TTimer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message == WM_NCCREATE) {
    auto* timer = static_cast<TTimer*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(timer));
    timer->window_ = UniqueWindow(window);
  }
  auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (timer) {
    if (message == WM_TIMER && wParam == kTimerId) {
      timer->Tick();
      return 0;
    }
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      timer->window_.release();  // gone: the owner must not destroy it again
      timer->running_ = false;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
