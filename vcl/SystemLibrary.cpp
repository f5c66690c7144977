#include "vcl/SystemLibrary.h"

#include "vcl/OptionalApi.h"

namespace {

// Microsoft's documented test: the LOAD_LIBRARY_SEARCH_* flags came with AddDllDirectory.
bool loaderTakesSearchFlags() noexcept { return optionalapi::addDllDirectory() != nullptr; }

}  // namespace

std::string systemDirectoryFilePath(const char* fileName) {
  UINT needed = GetSystemDirectoryA(nullptr, 0);  // counts the terminating null
  if (needed == 0) return {};
  std::string path(needed, '\0');
  UINT length = GetSystemDirectoryA(path.data(), needed);
  if (length == 0 || length >= needed) return {};
  path.resize(length);
  if (path.back() != '\\') path += '\\';
  path += fileName;
  return path;
}

HMODULE loadFromSystemDirectoryByFullPath(const char* fileName) {
  std::string path = systemDirectoryFilePath(fileName);
  if (path.empty()) return nullptr;
  // Its own dependencies are looked up beside it first, so in the system directory too.
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE loadFromSystemDirectory(const char* fileName) {
  if (!loaderTakesSearchFlags()) return loadFromSystemDirectoryByFullPath(fileName);
  // By its full path too: for a bare name the loader first looks among the modules already
  // loaded, and would hand out one of that name that something else loaded from another folder.
  std::string path = systemDirectoryFilePath(fileName);
  if (path.empty()) return nullptr;
  // Its dependencies from there too.
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

DllSearch searchSystemDirectoryOnly(optionalapi::SetDefaultDllDirectoriesFn setDefaultDllDirectories,
                                    optionalapi::SetDllDirectoryWFn setDllDirectory) noexcept {
  if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return DllSearch::SystemDirectoryOnly;
  if (setDllDirectory && setDllDirectory(L"")) return DllSearch::WithoutWorkingDirectory;
  return DllSearch::Unchanged;
}

DllSearch searchSystemDirectoryOnly() noexcept {
  return searchSystemDirectoryOnly(optionalapi::setDefaultDllDirectories(), optionalapi::setDllDirectoryW());
}
