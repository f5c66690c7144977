#pragma once
// DPI as the tests see it. Windows gives a thread the sizes of windows in its own awareness's
// terms: an unaware thread reading a per-monitor window at 144 DPI is told its size at 96 (DPI
// virtualization), a per-monitor one the real pixels.

#include <windows.h>

#include "vcl/OptionalApi.h"
#include "vcl/SystemLibrary.h"
#include "vcl/Win32Handles.h"

// This thread's DPI awareness for the life of the object; a window keeps the awareness it was
// created with. Not applied where Windows has no such call (before Windows 10 1607).
class ThreadDpiAwareness {
 public:
  explicit ThreadDpiAwareness(DPI_AWARENESS_CONTEXT awareness) {
    if (auto set = optionalapi::setThreadDpiAwarenessContext()) previous_ = set(awareness);
  }
  ~ThreadDpiAwareness() {
    if (previous_) optionalapi::setThreadDpiAwarenessContext()(previous_);
  }
  ThreadDpiAwareness(const ThreadDpiAwareness&) = delete;
  ThreadDpiAwareness& operator=(const ThreadDpiAwareness&) = delete;
  bool applied() const noexcept { return previous_ != nullptr; }

 private:
  DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// The DPI of the monitor the window is on, as this thread sees it; 0 where Windows cannot tell
// (no GetDpiForMonitor before Windows 8.1).
inline int monitorDpi(HWND window) {
  UniqueModule shcore(loadFromSystemDirectory("shcore.dll"));
  auto getDpiForMonitor = optionalapi::getDpiForMonitor(shcore.get());
  UINT dpiX = 0, dpiY = 0;
  if (!getDpiForMonitor ||
      FAILED(getDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
    return 0;
  return static_cast<int>(dpiY);
}
