// The least Win32 program that does GpuTemp's job, the floor the benchmarks measure against: one
// window, a 200 ms SetTimer, and per tick one driver read, one swprintf, a comparison with the
// title it last wrote, kept in memory, and one SetWindowTextW when the text changes. No component
// layer and no heap use of its own; nor does it put right a title that another program changed,
// which the program does. What every such program must carry, it carries as the program
// does, since each has a cost that the program cannot shed (bench/baseline/Baseline.rc): the
// program's own manifest, which the loader reads before the entry point (Common Controls 6,
// per-monitor DPI awareness), and its icon MAINICON as the window class's icons, which the system
// draws with every title.

#include <windows.h>

#include "bench/baseline/BareTick.h"

namespace {

// The bench driver finds the window by this class.
constexpr wchar_t kWindowClass[] = L"GpuTempBaseline";
constexpr UINT_PTR kTimerId = 1;

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  if (!bare::bind(bare::gDriver)) {
    MessageBoxW(nullptr, L"Couldn't find nvidia dll", L"GpuTempBaseline", MB_OK);
    return 1;
  }
  if (!bare::registerWindowClass(kWindowClass, bare::windowProc)) return 1;

  // The program's client size.
  RECT frame = {0, 0, 382, 127};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowExW(0, kWindowClass, bare::kNoReading, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                instance, nullptr);
  if (!window) return 1;
  // The timer runs while the window is being shown, as the program's does: the first reading is
  // then as early as it can be.
  SetTimer(window, kTimerId, 200, nullptr);
  ShowWindow(window, show);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
