#pragma once
// TTimer: fires OnTimer every Interval milliseconds on the thread that runs the message loop,
// also in the nested loop of a modal box. Its timer belongs to its message-only window (Handle),
// and goes with it. Timers, like every component, are made and used on that one thread.

#include "vcl/WindowedComponent.h"

class TTimer : public TWindowedComponent {
 public:
  explicit TTimer(TComponent* Owner);
  ~TTimer() override;

  UnicodeString ClassName() const override { return L"TTimer"; }

  unsigned Interval() const noexcept { return interval_; }
  void SetInterval(unsigned milliseconds);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);
  const TNotifyEvent& OnTimer() const noexcept { return onTimer_; }
  void SetOnTimer(TNotifyEvent handler);
  // Whether the system timer is set: enabled, a non-zero interval and a handler.
  bool Running() const noexcept { return running_; }

 protected:
  // Interval, Enabled and OnTimer; the timer starts once the description is loaded.
  void SetStoredProperty(const std::wstring& name, const PropertyValue& value) override;
  void SetStoredEvent(const std::wstring& name, TNotifyEvent handler) override;
  void Loaded() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateTimer();
  // The timer windows' procedure: WM_TIMER straight to the timer, the rest to WindowProc.
  static LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  // Drops a tick that comes while the handler runs (a box it opened, the report of its exception),
  // so that a failing handler shows one report at a time.
  void Tick() noexcept;

  unsigned interval_ = 1000;
  bool enabled_ = true;
  bool running_ = false;
  bool inHandler_ = false;
  bool* destroyedInHandler_ = nullptr;  // the running tick's flag, set by the destructor
  TNotifyEvent onTimer_;
  // The program's timers, newest first: TimerWindowProc finds a window's timer here.
  static inline TTimer* newestTimer_ = nullptr;
  TTimer* olderTimer_ = nullptr;
};
