#include "vcl/ExtCtrls.h"

#include "vcl/FormDescription.h"
#include "vcl/Forms.h"
#include "vcl/Win32Check.h"

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr wchar_t kTimerWindowClass[] = L"VclTimerWindow";

}  // namespace

TTimer::TTimer(TComponent* Owner) : TWindowedComponent(Owner) {
  RegisterWindowClass(kTimerWindowClass);
  CreateHandle(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE);
}

TTimer::~TTimer() {
  if (destroyedInHandler_) *destroyedInHandler_ = true;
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
  if (message == WM_TIMER && wParam == kTimerId) {
    Tick();
    return 0;
  }
  if (message == WM_NCDESTROY) running_ = false;  // the system killed the timer with the window
  return TWindowedComponent::HandleMessage(message, wParam, lParam);
}
