#include "tests/sensor/SensorTestSupport.h"

namespace sensortest {

std::wstring exeDirectory() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory(path, length);
  // The + 1 keeps the backslash, so names can be appended directly.
  directory.erase(directory.find_last_of(L"\\/") + 1);
  return directory;
}

std::wstring builtStandIn(const wchar_t* fileName) { return exeDirectory() + L"stand-in\\" + fileName; }

std::wstring libraryToLoad;
int loaderCalls = 0;

HMODULE loadChosenLibrary() {
  ++loaderCalls;
  return LoadLibraryExW(libraryToLoad.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE loadNothing() {
  ++loaderCalls;
  return nullptr;
}

}  // namespace sensortest
