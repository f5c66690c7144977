#pragma once
// Functions of system DLLs that not every Windows the program supports has: looked up at run time,
// so that the exe still starts where they are missing. A null function: this Windows lacks it.

#include <windows.h>
#include <shellscalingapi.h>

namespace optionalapi {

// name's function in module, or null, also for a null module (a DLL that could not be loaded); of
// the placeholder type that GetProcAddress hands out, which OPTIONAL_API_LOOK_UP replaces.
void (*procedure(HMODULE module, const char* name) noexcept)();

}  // namespace optionalapi

// The function the system header declares as `function`, looked up by that name: its type is
// taken from the declaration, so the compiler checks every call through it.
#define OPTIONAL_API_LOOK_UP(module, function) \
  reinterpret_cast<decltype(&::function)>(::optionalapi::procedure((module), #function))

namespace optionalapi {

inline HMODULE user32() noexcept { return GetModuleHandleW(L"user32.dll"); }      // linked in
inline HMODULE kernel32() noexcept { return GetModuleHandleW(L"kernel32.dll"); }  // linked in

// Windows 10 1607
inline auto enableNonClientDpiScaling() noexcept {
  return OPTIONAL_API_LOOK_UP(user32(), EnableNonClientDpiScaling);
}
inline auto getDpiForWindow() noexcept { return OPTIONAL_API_LOOK_UP(user32(), GetDpiForWindow); }
inline auto setThreadDpiAwarenessContext() noexcept {
  return OPTIONAL_API_LOOK_UP(user32(), SetThreadDpiAwarenessContext);
}
// Windows 8.1; from shcore.dll, which the caller keeps loaded while it uses the function.
inline auto getDpiForMonitor(HMODULE shcore) noexcept { return OPTIONAL_API_LOOK_UP(shcore, GetDpiForMonitor); }
// Windows 8, and Vista and 7 with the loader update KB2533623
inline auto addDllDirectory() noexcept { return OPTIONAL_API_LOOK_UP(kernel32(), AddDllDirectory); }
inline auto setDefaultDllDirectories() noexcept {
  return OPTIONAL_API_LOOK_UP(kernel32(), SetDefaultDllDirectories);
}
// Windows XP SP1
inline auto setDllDirectoryW() noexcept { return OPTIONAL_API_LOOK_UP(kernel32(), SetDllDirectoryW); }

using SetDefaultDllDirectoriesFn = decltype(setDefaultDllDirectories());
using SetDllDirectoryWFn = decltype(setDllDirectoryW());

}  // namespace optionalapi
