// The main window's tick runs every 200 ms for the life of the program: it must allocate nothing,
// whatever the driver reads. Each case starts MainWindowTicks (beside this exe), which makes the
// program's own Form2 in a process of its own and counts every operator new during each tick that
// its message loop dispatches to Timer1's handler, TForm2::Timer1Timer.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/StandInDriver.h"
#include "tests/support/TestSystem.h"
#include "vcl/Win32Handles.h"

namespace {

// What one run of MainWindowTicks wrote.
struct TickReport {
  DWORD exitCode = STILL_ACTIVE;
  long ticks = -1;
  long allocations = -1;
  std::wstring caption;
};

std::wstring field(const std::wstring& text, const std::wstring& key) {
  size_t at = text.find(L"\n" + key + L"=");
  size_t start = at == std::wstring::npos ? (text.rfind(key + L"=", 0) == 0 ? 0 : std::wstring::npos) : at + 1;
  if (start == std::wstring::npos) return {};
  start += key.size() + 1;
  if (key == L"caption") return text.substr(start);  // last, and may itself end in a newline
  return text.substr(start, text.find(L'\n', start) - start);
}

// Runs MainWindowTicks with the stand-in set to config.
TickReport runTicks(const std::wstring& config) {
  standin::ScopedConfig scoped(config);
  wchar_t directory[MAX_PATH + 1] = {}, output[MAX_PATH] = {};
  GetTempPathW(MAX_PATH + 1, directory);
  GetTempFileNameW(directory, L"tck", 0, output);

  TickReport report;
  std::wstring commandLine = L"\"" + testsystem::besideThisExe(L"MainWindowTicks.exe") + L"\" \"" + output + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "MainWindowTicks.exe did not start: error " << GetLastError();
    DeleteFileW(output);
    return report;
  }
  UniqueKernelHandle processHandle(process.hProcess), threadHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  GetExitCodeProcess(process.hProcess, &report.exitCode);

  std::wstring text;
  HANDLE opened = CreateFileW(output, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened != INVALID_HANDLE_VALUE) {
    UniqueKernelHandle file(opened);
    wchar_t buffer[512];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
      text.append(buffer, read / sizeof(wchar_t));
  }
  DeleteFileW(output);
  if (!text.empty()) {
    report.ticks = std::stol(L"0" + field(text, L"ticks"));
    report.allocations = std::stol(L"0" + field(text, L"allocations"));
    report.caption = field(text, L"caption");
  }
  return report;
}

struct TickCase {
  const char* name;
  const wchar_t* config;
  const wchar_t* caption;  // after the last tick
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class MainWindowTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(MainWindowTick, AllocatesNothing) {
  TickReport report = runTicks(GetParam().config);
  ASSERT_EQ(report.exitCode, 0u) << "MainWindowTicks failed (its message is above)";
  EXPECT_EQ(report.ticks, 200);
  EXPECT_EQ(report.allocations, 0) << "operator new calls in 200 ticks of TForm2::Timer1Timer";
  EXPECT_EQ(report.caption, GetParam().caption);
}

// 205 ticks in all, each one read.
INSTANTIATE_TEST_SUITE_P(
    Driver, MainWindowTick,
    ::testing::Values(TickCase{"SteadyReading", L"temps=57", L"GPU \uD604\uC7AC\uC628\uB3C4 = 57\n"},
                      // A new caption on every tick; the 205th read gives the first temperature.
                      TickCase{"ChangingReading", L"temps=57,58", L"GPU \uD604\uC7AC\uC628\uB3C4 = 57\n"},
                      TickCase{"NoReading", L"temps=57;failfrom=1", L"GPU Zarno.."},
                      // A reading and none in turn: the caption changes between both texts.
                      TickCase{"ReadingAndNoneInTurn", L"temps=57;readstatuses=0,-1",
                               L"GPU \uD604\uC7AC\uC628\uB3C4 = 57\n"}),
    [](const ::testing::TestParamInfo<TickCase>& param) { return std::string(param.param.name); });

}  // namespace
