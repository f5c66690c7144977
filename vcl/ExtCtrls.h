#pragma once
// TTimer: fires OnTimer every Interval milliseconds on the thread that runs the message loop.

#include "vcl/Classes.h"
#include "vcl/Win32Handles.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* Owner);

  unsigned Interval() const noexcept { return interval_; }
  void SetInterval(unsigned milliseconds);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled);
  const TNotifyEvent& OnTimer() const noexcept { return onTimer_; }
  void SetOnTimer(TNotifyEvent handler);

 protected:
  void SetStoredProperty(const std::wstring& name, const PropertyValue& value) override;
  void Loaded() override;

 private:
  // Runs while enabled, with a non-zero interval and a handler, and not while loading.
  void UpdateTimer();
  void Tick() noexcept;  // an exception from the handler goes to the application's report

  unsigned interval_ = 1000;
  bool enabled_ = true;
  bool loading_ = false;
  TNotifyEvent onTimer_;
  UniqueWindow window_;  // message-only window that receives WM_TIMER
};
