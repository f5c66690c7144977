#pragma once
// Loading a DLL that ships with Windows from the system directory and nowhere else: a copy beside
// the program or in the working directory is never picked up.

#include <windows.h>

#include <string>

// Loads fileName from the system directory only, by its full path (never a module of that name
// already loaded from elsewhere), and its own dependencies from there too where the loader takes
// LOAD_LIBRARY_SEARCH_SYSTEM32. Null when it is not there.
HMODULE loadFromSystemDirectory(const char* fileName);
// The same for loaders that lack LOAD_LIBRARY_SEARCH_SYSTEM32 (Vista and 7 without the loader
// update KB2533623): loads the file by its full path in the system directory.
HMODULE loadFromSystemDirectoryByFullPath(const char* fileName);
// The full path of fileName in the system directory; empty if that directory is unknown.
std::string systemDirectoryFilePath(const char* fileName);
