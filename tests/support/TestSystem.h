#pragma once
// The system the tests run on: files they put where the loader looks, which file a path names,
// and whether it is Wine.

#include <windows.h>

#include <string>

namespace testsystem {

// A copy of a file in the system directory for the life of this object. In a 32-bit program on
// 64-bit Windows, or in a 64-bit Wine prefix, that directory is SysWOW64, where 32-bit programs
// load system DLLs from.
class CopyInSystemDirectory {
 public:
  CopyInSystemDirectory(const std::wstring& source, const std::wstring& fileName);  // throws if it cannot
  ~CopyInSystemDirectory();
  CopyInSystemDirectory(const CopyInSystemDirectory&) = delete;
  CopyInSystemDirectory& operator=(const CopyInSystemDirectory&) = delete;

  const std::wstring& path() const noexcept { return path_; }

 private:
  std::wstring path_;
};

// True when both paths name one existing file (by the file's identity, not its path's spelling).
bool sameFile(const std::wstring& a, const std::wstring& b);

// The file a module was loaded from.
std::wstring moduleFileName(HMODULE module);

// fileName in the folder of this process's exe, where the build puts what a test starts or loads.
std::wstring besideThisExe(const wchar_t* fileName);

bool runningUnderWine();

}  // namespace testsystem
