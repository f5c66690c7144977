#pragma once
// Loading a DLL that ships with Windows from the system directory and nowhere else: a copy beside
// the program or in the working directory is never picked up.

#include <windows.h>

#include <string>

#include "vcl/OptionalApi.h"

// Loads fileName from the system directory only, by its full path (never a module of that name
// already loaded from elsewhere), and its own dependencies from there too where the loader takes
// LOAD_LIBRARY_SEARCH_SYSTEM32. Null when it is not there.
HMODULE loadFromSystemDirectory(const char* fileName);
// The same for loaders that lack LOAD_LIBRARY_SEARCH_SYSTEM32 (OptionalApi.h's addDllDirectory says
// which): by its full path in the system directory.
HMODULE loadFromSystemDirectoryByFullPath(const char* fileName);
// The full path of fileName in the system directory; empty if that directory is unknown.
std::string systemDirectoryFilePath(const char* fileName);

// How far the process's search for DLLs named without a folder was narrowed.
enum class DllSearch {
  SystemDirectoryOnly,
  // Loaders without LOAD_LIBRARY_SEARCH_SYSTEM32: the working directory is left out, but the
  // program's own folder is still searched first, and PATH last.
  WithoutWorkingDirectory,
  Unchanged,
};

// Narrows every later load in the process that names a DLL without its folder, the loads that
// system DLLs make on their own included, to the system directory; where the loader cannot, at
// least takes the working directory out. A failure leaves the search as it was.
DllSearch searchSystemDirectoryOnly() noexcept;
// The same through the given kernel32 functions; null: this Windows lacks it.
DllSearch searchSystemDirectoryOnly(optionalapi::SetDefaultDllDirectoriesFn setDefaultDllDirectories,
                                    optionalapi::SetDllDirectoryWFn setDllDirectory) noexcept;
