#include "tests/support/InstalledStandIn.h"

#include <windows.h>

namespace standin {

namespace {

std::wstring directoryPath(UINT(WINAPI* getDirectory)(LPWSTR, UINT)) {
  wchar_t directory[MAX_PATH] = {};
  UINT length = getDirectory(directory, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(directory, length);
}

// A DLL mapped as data and as an image resource: its resources can be read, its code never runs.
class DataFileModule {
 public:
  explicit DataFileModule(const std::wstring& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~DataFileModule() {
    if (module_) FreeLibrary(module_);
  }
  DataFileModule(const DataFileModule&) = delete;
  DataFileModule& operator=(const DataFileModule&) = delete;

  HMODULE get() const noexcept { return module_; }

 private:
  HMODULE module_;
};

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::wstring systemDriverPath() { return directoryPath(&GetSystemDirectoryW) + L"\\nvapi.dll"; }

std::wstring systemDriverPathShown() {
  std::wstring wow64 = directoryPath(&GetSystemWow64DirectoryW);  // fails on 32-bit Windows
  return wow64.empty() ? systemDriverPath() : wow64 + L"\\nvapi.dll";
}

bool isStandIn(const std::wstring& path) {
  DataFileModule file(path);
  return file.get() && FindResourceW(file.get(), L"GPUTEMP_DRIVER_STAND_IN", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
}

std::wstring foreignSystemDriver() {
  std::wstring path = systemDriverPath();
  return fileExists(path) && !isStandIn(path) ? path : std::wstring();
}

}  // namespace standin
