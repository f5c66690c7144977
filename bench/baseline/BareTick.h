#pragma once
// The baseline's whole binding to the driver, its tick and its window procedure, shared with the
// tick benchmark so that the baseline's ticks there are exactly what the baseline does per tick.

#include <windows.h>

#include <cwchar>

#include "sensor/NvApi.h"

namespace bare {

constexpr wchar_t kNoReading[] = L"GPU Zarno..";

struct Driver {
  nvapi::GetThermalSettingsFn readThermal = nullptr;
  nvapi::NvPhysicalGpuHandle gpus[nvapi::kMaxPhysicalGpus] = {};
  nvapi::NV_GPU_THERMAL_SETTINGS settings = {};
};

template <class Function>
Function asFunction(void* pointer) {
  return reinterpret_cast<Function>(pointer);
}

// Loads nvapi.dll from the system directory, initialises and enumerates once. The library stays
// loaded until the process ends.
inline bool bind(Driver& driver) {
  HMODULE library = LoadLibraryExW(L"nvapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library) return false;
  auto query = reinterpret_cast<nvapi::QueryInterfaceFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, nvapi::kQueryInterfaceExport)));
  if (!query) return false;
  auto initialize = asFunction<nvapi::InitializeFn>(query(nvapi::kInitializeId));
  auto enumerate = asFunction<nvapi::EnumPhysicalGpusFn>(query(nvapi::kEnumPhysicalGpusId));
  driver.readThermal = asFunction<nvapi::GetThermalSettingsFn>(query(nvapi::kGetThermalSettingsId));
  if (!initialize || !enumerate || !driver.readThermal) return false;
  initialize();
  std::uint32_t count = 0;
  enumerate(driver.gpus, &count);
  driver.settings.version = nvapi::kThermalSettingsVersion1;
  driver.settings.sensor[0].controller = nvapi::kThermalControllerUnknown;
  driver.settings.sensor[0].target = nvapi::kThermalTargetGpu;
  return true;
}

// The title the window was created with (kNoReading) or last given. The least a program can do to write
// only a change: compare with what it wrote, in memory, never asking the window.
inline wchar_t gShownTitle[64] = L"GPU Zarno..";

// Writes the title only when it changes: each write has the system redraw the title bar and the
// taskbar button and tell accessibility clients the name changed.
inline void showTitle(HWND window, const wchar_t* text) {
  if (std::wcscmp(gShownTitle, text) == 0) return;
  if (SetWindowTextW(window, text)) std::wcscpy(gShownTitle, text);
}

// One read, one swprintf into the stack, one comparison in memory and, on a change, one
// SetWindowTextW.
inline void tick(Driver& driver, HWND window) {
  if (driver.readThermal(driver.gpus[0], 0, &driver.settings) == nvapi::kOk) {
    wchar_t text[64];
    std::swprintf(text, 64, L"GPU 현재온도 = %d\n", static_cast<int>(driver.settings.sensor[0].currentTemp));
    showTitle(window, text);
  } else {
    showTitle(window, kNoReading);
  }
}

// The process's one binding, which windowProc ticks with.
inline Driver gDriver;

// The baseline's window procedure: one tick per WM_TIMER; closing the window ends the message loop.
inline LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      tick(gDriver, window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The window class of the baseline, also in the tick benchmark. Its icons are the program's own
// MAINICON (bench/baseline/Baseline.rc), as the program's window class has them: the system draws
// the small one with every title write.
inline ATOM registerWindowClass(const wchar_t* name, WNDPROC windowProc) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass);
}

}  // namespace bare
