#pragma once
// Shared by the sensor tests: where the stand-in's builds are, and loaders that count their calls.

#include <windows.h>

#include <string>

#include "tests/support/StandInDriver.h"

namespace sensortest {

// Directory of this test exe, with a trailing backslash.
std::wstring exeDirectory();
// A build of the stand-in ("nvapi.dll" or "nvapi-without-query.dll"), copied beside the tests.
std::wstring builtStandIn(const wchar_t* fileName);

// A LibraryLoader that loads libraryToLoad by full path and counts its calls.
extern std::wstring libraryToLoad;
extern int loaderCalls;
HMODULE loadChosenLibrary();
HMODULE loadNothing();

}  // namespace sensortest
