#include "tests/support/TestSystem.h"

#include <optional>
#include <stdexcept>
#include <tuple>

namespace testsystem {

namespace {

std::wstring systemDirectoryPath(const std::wstring& fileName) {
  wchar_t directory[MAX_PATH] = {};
  GetSystemDirectoryW(directory, MAX_PATH);
  return std::wstring(directory) + L"\\" + fileName;
}

std::optional<std::tuple<DWORD, DWORD, DWORD>> fileIdentity(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return std::tuple(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
}

}  // namespace

CopyInSystemDirectory::CopyInSystemDirectory(const std::wstring& source, const std::wstring& fileName)
    : path_(systemDirectoryPath(fileName)) {
  if (!CopyFileW(source.c_str(), path_.c_str(), FALSE))
    throw std::runtime_error("could not copy into the system directory (error " + std::to_string(GetLastError()) +
                             "): the tests need an elevated prompt on Windows");
}

CopyInSystemDirectory::~CopyInSystemDirectory() { DeleteFileW(path_.c_str()); }

bool sameFile(const std::wstring& a, const std::wstring& b) {
  auto first = fileIdentity(a);
  return first && first == fileIdentity(b);
}

std::wstring moduleFileName(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, length);
}

std::wstring besideThisExe(const wchar_t* fileName) {
  std::wstring exe = moduleFileName(nullptr);
  return exe.substr(0, exe.find_last_of(L'\\') + 1) + fileName;
}

bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace testsystem
