/*
 * Each getter searches the module's exports by exact name through lookUp on every call and caches
 * nothing, so callers hold the pointer themselves and test it for null before use.
 */
#include "vcl/OptionalApi.h"

namespace optionalapi {

namespace {

// Both are linked in, so always loaded.
HMODULE user32() noexcept { return GetModuleHandleW(L"user32.dll"); }
// GetModuleHandleW adds no reference, so neither handle may be passed to FreeLibrary.
HMODULE kernel32() noexcept { return GetModuleHandleW(L"kernel32.dll"); }

}  // namespace

EnableNonClientDpiScalingFn enableNonClientDpiScaling() noexcept {
  return lookUp<EnableNonClientDpiScalingFn>(user32(), "EnableNonClientDpiScaling");
}

GetDpiForWindowFn getDpiForWindow() noexcept { return lookUp<GetDpiForWindowFn>(user32(), "GetDpiForWindow"); }

SetThreadDpiAwarenessContextFn setThreadDpiAwarenessContext() noexcept {
  return lookUp<SetThreadDpiAwarenessContextFn>(user32(), "SetThreadDpiAwarenessContext");
}

// A null shcore, as after a failed load, yields null.
GetDpiForMonitorFn getDpiForMonitor(HMODULE shcore) noexcept {
  return lookUp<GetDpiForMonitorFn>(shcore, "GetDpiForMonitor");
}

AddDllDirectoryFn addDllDirectory() noexcept { return lookUp<AddDllDirectoryFn>(kernel32(), "AddDllDirectory"); }

SetDefaultDllDirectoriesFn setDefaultDllDirectories() noexcept {
  return lookUp<SetDefaultDllDirectoriesFn>(kernel32(), "SetDefaultDllDirectories");
}

// searchSystemDirectoryOnly falls back to this one when SetDefaultDllDirectories is absent or
// fails.
SetDllDirectoryWFn setDllDirectoryW() noexcept { return lookUp<SetDllDirectoryWFn>(kernel32(), "SetDllDirectoryW"); }

}  // namespace optionalapi
