#include "vcl/ExtCtrls.h"

#include "vcl/FormDescription.h"
#include "vcl/Forms.h"
#include "vcl/Win32Check.h"

namespace {

constexpr wchar_t kTimerWindowClass[] = L"VclTimerWindow";

// By default Windows runs a timer procedure inside a handler that swallows every structured
// exception, which would leave a faulting tick half done and its timer dropping every later tick.
// Turned off, such a fault ends the process as one in a window procedure does. A Windows older than
// the setting refuses it, and Wine swallows such faults whatever it is told.
void stopTimerExceptionSuppression() noexcept {
  BOOL suppress = FALSE;
  SetUserObjectInformationW(GetCurrentProcess(), UOI_TIMERPROC_EXCEPTION_SUPPRESSION, &suppress, sizeof suppress);
}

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

// The timer's id is the component itself, which TimerProc is given back: DispatchMessage calls it
// straight from WM_TIMER, without the window procedure's look-up of the window's component.
void TTimer::UpdateTimer() {
  HWND window = Handle();
  if (!window) return;
  const UINT_PTR id = reinterpret_cast<UINT_PTR>(this);
  if (running_) KillTimer(window, id);
  running_ = false;
  if (enabled_ && interval_ != 0 && onTimer_) {
    [[maybe_unused]] static const bool suppressionStopped = (stopTimerExceptionSuppression(), true);
    Win32Check(SetTimer(window, id, interval_, &TimerProc), L"SetTimer");
    running_ = true;
  }
}

void CALLBACK TTimer::TimerProc(HWND, UINT, UINT_PTR id, DWORD) noexcept { reinterpret_cast<TTimer*>(id)->Tick(); }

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
  if (message == WM_NCDESTROY) running_ = false;  // the system killed the timer with the window
  return TWindowedComponent::HandleMessage(message, wParam, lParam);
}
