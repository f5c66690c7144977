// Narrowing the process's DLL search where the loader lacks the call that sets it to the system
// directory (Vista and 7 without KB2533623), or the call fails: the working directory must still
// leave the search, and the system directory's copy must still be found. (The program's own path,
// through the real call, is checked end to end in tests/e2e.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSystem.h"
#include "vcl/SystemLibrary.h"

namespace {

const std::wstring kProbe = L"gputemp-search-probe.dll";

BOOL WINAPI failingSetDefaultDllDirectories(DWORD) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL WINAPI failingSetDllDirectory(PCWSTR) {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

std::wstring besideThisProgram(const wchar_t* fileName) {
  std::wstring self = testsystem::moduleFileName(nullptr);
  return self.substr(0, self.find_last_of(L'\\') + 1) + fileName;
}

// A fresh working directory with a copy of the probe in it; the process's search as it was, and
// the previous working directory, come back at the end.
class DllSearchTest : public ::testing::Test {
 protected:
  DllSearchTest() {
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    previousDirectory_ = previous;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    workingDirectory_ = std::wstring(temp) + L"gputemp-dll-search-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(workingDirectory_.c_str(), nullptr);
    SetCurrentDirectoryW(workingDirectory_.c_str());
    copyInWorkingDirectory_ = workingDirectory_ + L"\\" + kProbe;
    CopyFileW(besideThisProgram(L"search-probe.dll").c_str(), copyInWorkingDirectory_.c_str(), FALSE);
  }
  ~DllSearchTest() override {
    SetDllDirectoryW(nullptr);
    SetCurrentDirectoryW(previousDirectory_.c_str());
    DeleteFileW(copyInWorkingDirectory_.c_str());
    RemoveDirectoryW(workingDirectory_.c_str());
  }

  // Where a bare-name load of the probe finds it ("" when nowhere); the probe is released again.
  static std::wstring probeFoundAt() {
    HMODULE module = LoadLibraryW(kProbe.c_str());
    if (!module) return L"";
    std::wstring path = testsystem::moduleFileName(module);
    FreeLibrary(module);
    return path;
  }

  std::wstring previousDirectory_, workingDirectory_, copyInWorkingDirectory_;
};

TEST_F(DllSearchTest, WithoutTheSystemDirectoryCallTheWorkingDirectoryStillLeavesTheSearch) {
  struct Case {
    const char* why;
    optionalapi::SetDefaultDllDirectoriesFn setDefaultDllDirectories;
  };
  for (Case c : {Case{"the call is missing", nullptr}, Case{"the call fails", &failingSetDefaultDllDirectories}}) {
    SCOPED_TRACE(c.why);
    SetDllDirectoryW(nullptr);
    ASSERT_TRUE(testsystem::sameFile(probeFoundAt(), copyInWorkingDirectory_)) << "the ordinary search takes it";

    EXPECT_EQ(searchSystemDirectoryOnly(c.setDefaultDllDirectories, &SetDllDirectoryW),
              DllSearch::WithoutWorkingDirectory);
    if (testsystem::runningUnderWine()) continue;
    EXPECT_EQ(probeFoundAt(), L"");
    testsystem::CopyInSystemDirectory systemCopy(besideThisProgram(L"search-probe.dll"), kProbe);
    EXPECT_TRUE(testsystem::sameFile(probeFoundAt(), systemCopy.path()));
  }
  // Wine takes an empty DLL directory for none and keeps searching the working directory; Windows
  // leaves it out, as SetDllDirectoryW is documented to.
  if (testsystem::runningUnderWine()) GTEST_SKIP() << "where the probe is found after SetDllDirectoryW(L\"\"): Windows only";
}

// Nothing to narrow with: the process carries on with the search it has.
TEST_F(DllSearchTest, WhenNeitherCallWorksTheSearchIsLeftAsItWas) {
  struct Case {
    const char* why;
    optionalapi::SetDefaultDllDirectoriesFn setDefaultDllDirectories;
    optionalapi::SetDllDirectoryWFn setDllDirectory;
  };
  for (Case c : {Case{"both missing", nullptr, nullptr},
                 Case{"both fail", &failingSetDefaultDllDirectories, &failingSetDllDirectory}}) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(searchSystemDirectoryOnly(c.setDefaultDllDirectories, c.setDllDirectory), DllSearch::Unchanged);
    EXPECT_TRUE(testsystem::sameFile(probeFoundAt(), copyInWorkingDirectory_));
  }
}

}  // namespace
