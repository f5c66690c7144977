// The least Win32 program that does GpuTemp's job, the floor the benchmarks measure against: one
// window, a 200 ms SetTimer, and per tick one driver read, one swprintf and one GetWindowTextW, and
// one SetWindowTextW when the text changes.
// No component layer, no manifest, no heap use of its own.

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
