#include "vcl/ExtCtrls.h"

#include "vcl/FormDescription.h"
#include "vcl/Forms.h"
#include "vcl/Win32Check.h"

namespace {

constexpr wchar_t kTimerWindowClass[] = L"VclTimerWindow";
constexpr UINT_PTR kTimerId = 1;

}  // namespace

TTimer::TTimer(TComponent* Owner) : TWindowedComponent(Owner) {
  WNDCLASSEXW look{};
  look.lpfnWndProc = &TimerWindowProc;
  RegisterWindowClass(kTimerWindowClass, look);
  CreateHandle(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE);
  olderTimer_ = newestTimer_;
  newestTimer_ = this;
}

TTimer::~TTimer() {
  if (destroyedInHandler_) *destroyedInHandler_ = true;
  for (TTimer** link = &newestTimer_; *link; link = &(*link)->olderTimer_) {
    if (*link == this) {
      *link = olderTimer_;
      break;
    }
  }
  // The base destroys the window, and the system kills its timer.
}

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
  HWND window = Handle();
  if (!window) return;
  if (running_) KillTimer(window, kTimerId);
  running_ = false;
  if (enabled_ && interval_ != 0 && onTimer_) {
    Win32Check(SetTimer(window, kTimerId, interval_, nullptr), L"SetTimer");
    running_ = true;
  }
}

// WindowProc would find the timer through GetWindowLongPtrW, under Wine a call into its Unix side
// on every tick; the list of timers, most often one, is in memory. A timer procedure would skip the
// window procedure, but Wine's DispatchMessage takes longer to call one than this whole path.
LRESULT CALLBACK TTimer::TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  if (message != WM_TIMER || wParam != kTimerId) return WindowProc(window, message, wParam, lParam);
  for (TTimer* timer = newestTimer_; timer; timer = timer->olderTimer_) {
    if (timer->Handle() == window) {
      timer->Tick();
      break;
    }
  }
  return 0;
}

void TTimer::Tick() noexcept {
  if (inHandler_ || !running_) return;
  bool destroyed = false;
  destroyedInHandler_ = &destroyed;
  inHandler_ = true;
  try {
    TNotifyEvent handler = onTimer_;  // the handler may replace OnTimer while it runs
    if (handler) handler(this);
  } catch (...) {
    Application->HandleException(this);
  }
  if (destroyed) return;  // with its owner, perhaps: this is gone
  destroyedInHandler_ = nullptr;
  inHandler_ = false;
}

LRESULT TTimer::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Any program can post WM_CLOSE to the window, whose default handling would destroy it with the
  // timer: only the timer ends its window.
  if (message == WM_CLOSE) return 0;
  if (message == WM_NCDESTROY) running_ = false;  // the system killed the timer with the window
  return TWindowedComponent::HandleMessage(message, wParam, lParam);
}
