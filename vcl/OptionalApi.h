#pragma once
// Functions of system DLLs that not every Windows the program supports has. They are looked up at
// run time, so that the exe still starts where they are missing; every such function type is
// declared here, and each is looked up in OptionalApi.cpp through lookUp. A null function: this
// Windows lacks it.

#include <windows.h>

namespace optionalapi {

// name's function in module, as Function, or null (also for a null module). GetProcAddress's own
// type is a placeholder: every lookup of a function by name is cast to its real type here.
template <class Function>
Function lookUp(HMODULE module, const char* name) noexcept {
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A thread's or window's DPI awareness, as user32 hands it out (Windows 10 1607 and later).
using DpiAwarenessContext = HANDLE;
inline DpiAwarenessContext dpiUnaware() noexcept { return reinterpret_cast<DpiAwarenessContext>(-1); }
inline DpiAwarenessContext dpiSystemAware() noexcept { return reinterpret_cast<DpiAwarenessContext>(-2); }
inline DpiAwarenessContext dpiPerMonitorAware() noexcept { return reinterpret_cast<DpiAwarenessContext>(-3); }

// GetDpiForMonitor's kind of DPI: the one the user chose for that monitor, as windows are scaled to.
constexpr int kEffectiveDpi = 0;

// user32, Windows 10 1607
using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND window);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND window);
using SetThreadDpiAwarenessContextFn = DpiAwarenessContext(WINAPI*)(DpiAwarenessContext context);
// shcore.dll, Windows 8.1
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR monitor, int dpiType, UINT* dpiX, UINT* dpiY);
// kernel32, Windows 8, and Windows 7 and Vista with the loader update KB2533623
using AddDllDirectoryFn = void*(WINAPI*)(PCWSTR directory);
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD directoryFlags);
// kernel32, Windows XP SP1
using SetDllDirectoryWFn = BOOL(WINAPI*)(PCWSTR directory);

EnableNonClientDpiScalingFn enableNonClientDpiScaling() noexcept;
GetDpiForWindowFn getDpiForWindow() noexcept;
SetThreadDpiAwarenessContextFn setThreadDpiAwarenessContext() noexcept;
// From shcore.dll loaded by the caller, which keeps it loaded while it uses the function.
GetDpiForMonitorFn getDpiForMonitor(HMODULE shcore) noexcept;
AddDllDirectoryFn addDllDirectory() noexcept;
SetDefaultDllDirectoriesFn setDefaultDllDirectories() noexcept;
SetDllDirectoryWFn setDllDirectoryW() noexcept;

}  // namespace optionalapi
