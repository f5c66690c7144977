#pragma once
// Functions of system DLLs that not every Windows the program supports has: looked up at run time,
// so that the exe still starts where they are missing. A null function: this Windows lacks it.

#include <windows.h>
#include <shellscalingapi.h>

namespace optionalapi {

// name's function in module, or null, also for a null module (a DLL that could not be loaded).
// Untyped as void (*)(), the one function type that GCC's -Wcast-function-type lets a cast take to
// any other and back, for OPTIONAL_API_LOOK_UP to give it the type of the system's declaration.
void (*procedure(HMODULE module, const char* name) noexcept)();

// A DLL's function by name and type; OPTIONAL_API_EXPORT makes one for a system function.
template <class Function>
struct Export {
  using Type = Function;
  const char* name;
  Function in(HMODULE module) const noexcept { return reinterpret_cast<Function>(procedure(module, name)); }
};

}  // namespace optionalapi

// The function the system header declares as `function`, with that declaration's type, so the
// compiler checks every call through it. The extra level expands `function` before # takes its
// name: for a name the headers define as a macro (SetDllDirectory, which means SetDllDirectoryA or
// W), name and type are those of the one function it means.
#define OPTIONAL_API_EXPORT(function) OPTIONAL_API_EXPORT_OF_EXPANDED(function)
#define OPTIONAL_API_EXPORT_OF_EXPANDED(function) (::optionalapi::Export<decltype(&::function)>{#function})
// That function looked up in module, or null.
#define OPTIONAL_API_LOOK_UP(module, function) OPTIONAL_API_EXPORT(function).in(module)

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
