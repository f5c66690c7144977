// The driver library comes from the system directory and nowhere else. Copies of the stand-in
// under a name of their own are put beside this exe, in the working directory and in the system
// directory; the process-wide binding loads the stand-in installed as system32\nvapi.dll.

#include <gtest/gtest.h>

#include <cwctype>

#include "sensor/ThermalBinding.h"
#include "tests/sensor/SensorTestSupport.h"
#include "tests/support/WindowAutomation.h"
#include "vcl/SystemLibrary.h"

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string moduleFileName(HMODULE module) {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, length);
}

std::string systemDirectory() {
  char directory[MAX_PATH] = {};
  UINT length = GetSystemDirectoryA(directory, MAX_PATH);
  return std::string(directory, length);
}

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

enum class Place { BesideProgram, WorkingDirectory, SystemDirectory };

const char* nameOf(Place place) {
  switch (place) {
    case Place::BesideProgram: return "BesideProgram";
    case Place::WorkingDirectory: return "InWorkingDirectory";
    case Place::SystemDirectory: return "InSystemDirectory";
  }
  return "?";
}

void PrintTo(Place place, std::ostream* os) { *os << nameOf(place); }

// Copies of the stand-in named for this process, removed again at the end; the working directory
// is a fresh one of its own (under ctest it would be the exe's directory).
class UniquelyNamedCopies : public ::testing::Test {
 protected:
  UniquelyNamedCopies() {
    name = "nvapi-stand-in-copy-" + std::to_string(GetCurrentProcessId()) + ".dll";
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    previousDirectory = previous;
    workingDirectory = widen(systemDirectory()).substr(0, 3) + L"gputemp-cwd-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(workingDirectory.c_str(), nullptr);
    SetCurrentDirectoryW(workingDirectory.c_str());
  }

  ~UniquelyNamedCopies() override {
    for (HMODULE module : loaded) FreeLibrary(module);
    for (const std::wstring& copy : copies) DeleteFileW(copy.c_str());
    SetCurrentDirectoryW(previousDirectory.c_str());
    RemoveDirectoryW(workingDirectory.c_str());
  }

  std::wstring directoryOf(Place place) const {
    switch (place) {
      case Place::BesideProgram: return sensortest::exeDirectory();
      case Place::WorkingDirectory: return workingDirectory + L"\\";
      case Place::SystemDirectory: return widen(systemDirectory()) + L"\\";
    }
    return {};
  }

  void putCopy(Place place) {
    std::wstring copy = directoryOf(place) + widen(name);
    ASSERT_TRUE(CopyFileW(sensortest::builtStandIn(L"nvapi.dll").c_str(), copy.c_str(), FALSE))
        << "copy to " << std::string(copy.begin(), copy.end()) << " failed: " << GetLastError();
    copies.push_back(copy);
  }

  HMODULE keep(HMODULE module) {
    if (module) loaded.push_back(module);
    return module;
  }

  std::string name;
  std::wstring previousDirectory;
  std::wstring workingDirectory;
  std::vector<std::wstring> copies;
  std::vector<HMODULE> loaded;
};

class CopyOutsideSystemDirectory : public UniquelyNamedCopies, public ::testing::WithParamInterface<Place> {};

TEST_P(CopyOutsideSystemDirectory, IsNotLoaded) {
  putCopy(GetParam());
  // Where the ordinary search would find it, so the place matters.
  HMODULE ordinary = LoadLibraryA(name.c_str());
  ASSERT_NE(ordinary, nullptr) << "the ordinary search should have found " << name;
  FreeLibrary(ordinary);

  EXPECT_EQ(keep(loadFromSystemDirectory(name.c_str())), nullptr);
  EXPECT_EQ(keep(loadFromSystemDirectoryByFullPath(name.c_str())), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Library, CopyOutsideSystemDirectory,
                         ::testing::Values(Place::BesideProgram, Place::WorkingDirectory),
                         [](const ::testing::TestParamInfo<Place>& param) { return std::string(nameOf(param.param)); });

TEST_F(UniquelyNamedCopies, CopyInSystemDirectoryIsLoadedFromThereThoughOthersAreCloser) {
  putCopy(Place::SystemDirectory);
  putCopy(Place::BesideProgram);
  putCopy(Place::WorkingDirectory);
  std::string expected = lowerCase(systemDirectory() + "\\" + name);

  HMODULE module = keep(loadFromSystemDirectory(name.c_str()));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(lowerCase(moduleFileName(module)), expected);
}

TEST_F(UniquelyNamedCopies, FallbackLoadsTheSystemDirectoryCopyByItsFullPath) {
  putCopy(Place::SystemDirectory);
  putCopy(Place::BesideProgram);
  std::string expected = lowerCase(systemDirectory() + "\\" + name);

  EXPECT_EQ(lowerCase(systemDirectoryFilePath(name.c_str())), expected);
  HMODULE module = keep(loadFromSystemDirectoryByFullPath(name.c_str()));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(lowerCase(moduleFileName(module)), expected);
}

// Something else in the process (a tool, a hook) loaded a library of the driver's name from
// another folder: the driver bound is still the one in the system directory.
TEST_F(UniquelyNamedCopies, ADriverAlreadyLoadedFromAnotherFolderIsNotTheOneBound) {
  std::wstring elsewhere = workingDirectory + L"\\nvapi.dll";
  ASSERT_TRUE(CopyFileW(sensortest::builtStandIn(L"nvapi.dll").c_str(), elsewhere.c_str(), FALSE));
  copies.push_back(elsewhere);
  HMODULE foreign = keep(LoadLibraryExW(elsewhere.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  ASSERT_NE(foreign, nullptr);

  HMODULE bound = keep(loadDriverLibrary());
  ASSERT_NE(bound, nullptr);
  EXPECT_NE(bound, foreign);
  EXPECT_EQ(lowerCase(moduleFileName(bound)), lowerCase(systemDirectory() + "\\nvapi.dll"));
}

// ---- The process-wide binding, as the program uses it, with the installed stand-in. ----

TEST(ProcessWideBinding, BindsTheInstalledDriverAndKeepsItLoaded) {
  standin::TemporaryLog log;
  automation::MessageBoxAnswerer answerer;  // a failure shows a box; it must not hang the test
  {
    standin::ScopedConfig scoped(L"temps=57,-3;" + log.configEntry());
    ASSERT_FALSE(isReady());
    bindThermalSensor();
  }
  EXPECT_TRUE(answerer.finish().empty()) << "no message when the driver is there";
  ASSERT_TRUE(isReady());
  EXPECT_EQ(readGpuTemperature(), 57);
  EXPECT_EQ(readGpuTemperature(), -3);

  HMODULE driver = GetModuleHandleA("nvapi.dll");
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(lowerCase(moduleFileName(driver)), lowerCase(systemDirectory() + "\\nvapi.dll"));
  std::vector<standin::LogEntry> entries = log.entries();
  EXPECT_EQ(standin::countOf(entries, "attach"), 1u);
  EXPECT_EQ(standin::countOf(entries, "read"), 2u);
  EXPECT_FALSE(standin::detachIndex(entries)) << "the process-wide binding keeps the library";
}

}  // namespace
