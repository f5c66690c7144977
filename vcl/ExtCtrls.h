#pragma once
// TTimer: fires OnTimer every Interval milliseconds on the thread that runs the message loop,
// also in the nested loop of a modal box. Its window (Handle) is a message-only window that
// receives WM_TIMER.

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
  // An exception from the handler goes to the application's report. A tick that comes while the
  // handler is still running (in a modal box it opened, or the report of its exception) is
  // dropped, so a failing handler shows one report at a time. A handler may destroy the timer
  // (freeing the form that owns it, say): the tick then touches nothing of it afterwards.
  void Tick() noexcept;

  unsigned interval_ = 1000;
  bool enabled_ = true;
  bool running_ = false;
  bool inHandler_ = false;
  bool* destroyedInHandler_ = nullptr;  // the running tick's flag, set by the destructor
  TNotifyEvent onTimer_;
};
