// GpuTemp.exe end to end: started, watched and closed from outside, as UI automation would, with
// the driver stand-in installed where the program looks for the driver.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/RunningProgram.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TestSystem.h"
#include "tests/support/Dpi.h"
#include "tests/support/MessagesFromOutside.h"
#include "tests/support/WindowAutomation.h"

namespace {

using namespace std::chrono_literals;
using automation::waitUntil;
using automation::windowText;
using e2e::RunningProgram;

const std::wstring kInitialCaption = L"GPU Zarno..";

std::wstring readingCaption(int temperature) {
  // "GPU 현재온도 = %d\n", spelled in UTF-16 code units so the check does not depend on how this
  // file is encoded.
  return L"GPU \uD604\uC7AC\uC628\uB3C4 = " + std::to_wstring(temperature) + L"\n";
}

// The temperature a caption shows, if it shows one.
std::optional<int> shownTemperature(const std::wstring& caption) {
  const std::wstring prefix = L"GPU \uD604\uC7AC\uC628\uB3C4 = ";
  if (caption.rfind(prefix, 0) != 0 || caption.back() != L'\n') return std::nullopt;
  return std::stoi(caption.substr(prefix.size()));
}

// Each test starts the program with its own stand-in settings and its own stand-in log.
class ProgramTest : public ::testing::Test {
 protected:
  void configure(const std::wstring& settings) {
    log_ = std::make_unique<standin::TemporaryLog>();
    standin::configure(settings + L";" + log_->configEntry());
  }
  void TearDown() override {
    standin::configure(L"");
    // In a 64-bit prefix, system32 holds a 64-bit build of the stand-in, which a 32-bit program
    // must never load: only the 32-bit build may ever be entered.
    if (!log_) return;
    for (const auto& attach : standin::eventsNamed(log(), "attach")) EXPECT_EQ(attach.text("bits"), "32") << attach.line;
  }
  std::vector<standin::LogEntry> log() const { return log_->entries(); }
  size_t reads() const { return standin::countOf(log(), "read"); }

  std::unique_ptr<standin::TemporaryLog> log_;
};

TEST_F(ProgramTest, CaptionShowsEachReadingExactly) {
  struct Case {
    const wchar_t* temps;
    int shown;
  };
  for (Case c : {Case{L"57", 57}, Case{L"-12", -12}, Case{L"0", 0}, Case{L"105", 105}}) {
    SCOPED_TRACE(c.shown);
    configure(std::wstring(L"temps=") + c.temps);
    RunningProgram program(e2e::programPath());
    HWND window = program.waitForMainWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitUntil([&] { return windowText(window) == readingCaption(c.shown); }))
        << "caption was: " << testing::PrintToString(windowText(window));
    EXPECT_EQ(program.closeAndWait(), 0u);
  }
}

TEST_F(ProgramTest, ReadingsFollowTheDriversSequenceAboutFiveTimesASecond) {
  configure(L"temps=40,41,42,43,44,45,46,47,48,49");
  RunningProgram program(e2e::programPath());
  HWND window = program.waitForMainWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(waitUntil([&] { return shownTemperature(windowText(window)).has_value(); }));

  auto start = std::chrono::steady_clock::now();
  std::vector<int> seen;
  while (std::chrono::steady_clock::now() - start < 3s) {
    std::optional<int> shown = shownTemperature(windowText(window));
    ASSERT_TRUE(shown) << "caption lost its reading";
    if (seen.empty() || seen.back() != *shown) seen.push_back(*shown);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(program.closeAndWait(), 0u);
  std::vector<standin::LogEntry> entries = log();
  // Once bound, the driver stays loaded until the process ends: nothing unloads it on the way out.
  EXPECT_EQ(standin::detachReason(entries), "exit");

  // The rate by the driver's own clock: when each read was made, not when this test looked.
  std::vector<standin::LogEntry> readsMade = standin::eventsNamed(entries, "read");
  ASSERT_GE(readsMade.size(), 6u);
  std::int64_t firstMs = readsMade.front().number("ms").value_or(0), lastMs = readsMade.back().number("ms").value_or(0);
  ASSERT_GT(lastMs, firstMs) << readsMade.back().line;
  double readsPerSecond = static_cast<double>(readsMade.size() - 1) * 1000.0 / static_cast<double>(lastMs - firstMs);

  // Every change moves forward through the cycle (a busy machine may skip a value, never go back).
  ASSERT_GE(seen.size(), 5u);
  for (size_t i = 1; i < seen.size(); ++i) {
    int step = (seen[i] - seen[i - 1] + 10) % 10;
    EXPECT_TRUE(step >= 1 && step <= 3) << seen[i - 1] << " -> " << seen[i];
  }
  // 200 ms ticks: five a second, with room for a noisy machine.
  EXPECT_GE(readsPerSecond, 3.0);
  EXPECT_LE(readsPerSecond, 6.5);
}

TEST_F(ProgramTest, NoReadingShowsTheInitialCaption) {
  struct Case {
    const char* why;
    const wchar_t* settings;
  };
  for (Case c : {Case{"read fails", L"temps=57;read=-1"}, Case{"no GPU", L"temps=57;gpus=0"},
                 Case{"initialise fails", L"temps=57;init=-1"}}) {
    SCOPED_TRACE(c.why);
    configure(c.settings);
    RunningProgram program(e2e::programPath());
    HWND window = program.waitForMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return reads() >= 3; }));
    EXPECT_EQ(windowText(window), kInitialCaption);
    EXPECT_EQ(program.closeAndWait(), 0u);
  }
}

TEST_F(ProgramTest, ReadingsThatStartFailingAreNotShownAsCurrent) {
  configure(L"temps=63;failfrom=4");
  RunningProgram program(e2e::programPath());
  HWND window = program.waitForMainWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(waitUntil([&] { return windowText(window) == readingCaption(63); }));
  EXPECT_TRUE(waitUntil([&] { return reads() >= 5; }));
  EXPECT_EQ(windowText(window), kInitialCaption);
  EXPECT_EQ(program.closeAndWait(), 0u);
}

// Each title write makes others work (the title bar and the taskbar button are redrawn,
// accessibility clients are told the name changed): the window gets one write per change of
// what it shows, at the tick that reads it, and none for a tick that changes nothing. The
// stand-in counts the writes on the program's own thread and logs each one after the read of
// its tick.
TEST_F(ProgramTest, TheTitleIsWrittenOncePerChangeNeverPerTick) {
  struct Case {
    const char* what;
    const wchar_t* settings;
    size_t reads;
  };
  for (Case c : {Case{"one value for many reads, then another", L"temps=57,58;repeat=8", 20},
                 Case{"readings that start failing", L"temps=63;failfrom=4", 8},
                 Case{"no reading at all", L"temps=57;read=-1", 6}}) {
    SCOPED_TRACE(c.what);
    configure(std::wstring(c.settings) + L";titles=TForm2");
    RunningProgram program(e2e::programPath());
    ASSERT_TRUE(program.waitForMainWindow());
    ASSERT_TRUE(waitUntil([&] { return reads() >= c.reads; }, 30s));
    EXPECT_EQ(program.closeAndWait(), 0u);

    std::vector<standin::LogEntry> entries = log();
    std::vector<standin::LogEntry> watches = standin::eventsNamed(entries, "watch");
    ASSERT_EQ(watches.size(), 1u);
    ASSERT_EQ(watches[0].text("hooked"), "yes") << watches[0].line;
    // The log as "read" and the text of each title write; expected: a write after each read
    // whose caption differs from the one shown.
    std::vector<std::wstring> expected, seen;
    std::wstring shown = kInitialCaption;
    for (const standin::LogEntry& entry : entries) {
      if (entry.event == "read") {
        expected.push_back(L"read");
        seen.push_back(L"read");
        std::optional<std::int64_t> written = entry.number("written");
        std::wstring caption =
            entry.number("status") == 0 && written ? readingCaption(static_cast<int>(*written)) : kInitialCaption;
        if (caption != shown) expected.push_back(caption);
        shown = caption;
      } else if (entry.event == "title") {
        seen.push_back(entry.unescaped("text"));
      }
    }
    EXPECT_EQ(seen, expected);
  }
}

// Waits for the shown reading to change `changes` times in a row; returns whether it did.
bool readingChanges(HWND window, int changes) {
  std::optional<int> shown = shownTemperature(windowText(window));
  for (int change = 0; change < changes; ++change) {
    std::optional<int> next;
    if (!waitUntil([&] { return (next = shownTemperature(windowText(window))) && next != shown; }))
      return false;
    shown = next;
  }
  return true;
}

// Any program on the desktop can post a message to the program's windows, the timer's message-only
// window too. None of these may end the readings, nor keep the close from ending the program.
TEST_F(ProgramTest, AMessageAnotherProgramPostsStopsNeitherTheReadingsNorTheClose) {
  for (const outside::Message& c : outside::kMessages) {
    SCOPED_TRACE(c.what);
    configure(L"temps=40,41,42,43,44,45,46,47,48,49");
    RunningProgram program(e2e::programPath());
    HWND window = program.waitForMainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return shownTemperature(windowText(window)).has_value(); }));
    std::vector<HWND> timerWindows = automation::messageOnlyWindows(program.processId(), L"VclTimerWindow");
    ASSERT_EQ(timerWindows.size(), 1u);

    ASSERT_TRUE(PostMessageW(c.target == outside::Target::TimerWindow ? timerWindows[0] : window, c.message, 0, 0));
    // The first change may come from a tick already under way; the next ones come after the message.
    EXPECT_TRUE(readingChanges(window, 3)) << "stopped at " << testing::PrintToString(windowText(window));
    EXPECT_EQ(automation::messageOnlyWindows(program.processId(), L"VclTimerWindow"), timerWindows);
    EXPECT_EQ(program.closeAndWait(), 0u);
  }
}

bool aBoxIsOpen(DWORD processId) {
  for (HWND box : automation::topLevelWindows(processId, L"#32770"))
    if (IsWindowVisible(box)) return true;
  return false;
}

// What a user sees when the binding fails: one modal message, then a window that keeps its
// initial caption.
void expectFailureSeenByUser(RunningProgram& program, const std::wstring& message,
                             const std::function<void()>& whileMessageIsOpen = {}) {
  automation::MessageBoxInfo box = program.waitForMessageBox();
  ASSERT_TRUE(box.window) << "no message box";
  EXPECT_EQ(box.text, message);
  EXPECT_EQ(box.caption, L"GpuTemp");
  EXPECT_FALSE(box.hasIcon);
  EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});

  // Modal, and shown before the window: the window exists but is neither visible nor enabled.
  HWND window = program.waitForMainWindow(1s);
  ASSERT_TRUE(window);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(IsWindowEnabled(window));
  EXPECT_EQ(windowText(window), kInitialCaption);
  if (whileMessageIsOpen) whileMessageIsOpen();

  automation::pressOk(box.window);
  ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; }));
  EXPECT_TRUE(IsWindowEnabled(window));
  std::this_thread::sleep_for(1s);  // five ticks' worth
  EXPECT_EQ(windowText(window), kInitialCaption);
  EXPECT_FALSE(aBoxIsOpen(program.processId())) << "a second message appeared";
  EXPECT_EQ(program.closeAndWait(), 0u);
}

TEST_F(ProgramTest, MissingFunctionsAreReportedAndTheDriverIsReleasedAfterTheMessage) {
  configure(L"temps=57;unserved=0xE3640A56");
  RunningProgram program(e2e::programPath());
  expectFailureSeenByUser(program, L"Couldn't get functions in nvidia dll", [&] {
    EXPECT_EQ(standin::countOf(log(), "query"), 3u);
    EXPECT_FALSE(standin::detachIndex(log())) << "released before the message was dismissed";
  });
  auto after = log();
  EXPECT_EQ(standin::detachReason(after), "FreeLibrary");
  EXPECT_EQ(standin::countOf(after, "read"), 0u);
  EXPECT_EQ(standin::countOf(after, "initialize"), 0u);
}

// The driver is looked for in the system directory only: a copy beside the program or in the
// working directory is somebody else's file and must not be loaded.
TEST_F(ProgramTest, DriverOutsideTheSystemDirectoryIsNotLoaded) {
  enum class Placement { Nowhere, BesideProgram, InWorkingDirectory };
  for (Placement placement : {Placement::Nowhere, Placement::BesideProgram, Placement::InWorkingDirectory}) {
    SCOPED_TRACE(static_cast<int>(placement));
    configure(L"temps=57");
    e2e::DriverRemovedFromSystemDirectory removed;

    std::wstring scratch = e2e::scratchDirectory();
    std::wstring programDir = scratch + L"\\program", workingDir = scratch + L"\\cwd";
    CreateDirectoryW(programDir.c_str(), nullptr);
    CreateDirectoryW(workingDir.c_str(), nullptr);
    std::wstring exe = programDir + L"\\GpuTemp.exe";
    ASSERT_TRUE(CopyFileW(e2e::programPath().c_str(), exe.c_str(), FALSE));
    if (placement != Placement::Nowhere) {
      std::wstring dir = placement == Placement::BesideProgram ? programDir : workingDir;
      ASSERT_TRUE(CopyFileW(e2e::standInPath().c_str(), (dir + L"\\nvapi.dll").c_str(), FALSE));
    }

    {
      RunningProgram program(exe, workingDir);
      expectFailureSeenByUser(program, L"Couldn't find nvidia dll");
    }
    EXPECT_EQ(standin::countOf(log(), "attach"), 0u) << "the stand-in was loaded";
    e2e::removeDirectoryTree(scratch);
  }
}

// Puts a folder first on PATH, for this process and the programs it starts, for its lifetime.
class FolderFirstOnPath {
 public:
  explicit FolderFirstOnPath(const std::wstring& folder) {
    DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    previous_.resize(needed);
    previous_.resize(GetEnvironmentVariableW(L"PATH", previous_.data(), needed));
    SetEnvironmentVariableW(L"PATH", (folder + L";" + previous_).c_str());
  }
  ~FolderFirstOnPath() { SetEnvironmentVariableW(L"PATH", previous_.c_str()); }
  FolderFirstOnPath(const FolderFirstOnPath&) = delete;
  FolderFirstOnPath& operator=(const FolderFirstOnPath&) = delete;

 private:
  std::wstring previous_;
};

std::wstring fromUtf8(const std::string& text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// A system DLL in the program loads the DLLs it delegates to by bare name. Copies of such a DLL
// beside the program, in the working directory or in a folder on PATH are somebody else's files
// (a browser's download folder holds whatever a site left there): only the system directory's
// copy may ever be loaded. The driver stand-in makes that load during its initialise.
TEST_F(ProgramTest, ADllAskedForByBareNameComesFromTheSystemDirectoryOnly) {
  const std::wstring probe = L"gputemp-search-probe.dll";
  struct Case {
    const char* where;
    bool besideProgram, inWorkingDirectory, onPath, inSystemDirectory;
  };
  for (Case c : {Case{"everywhere", true, true, true, true}, Case{"beside the program", true, false, false, false},
                 Case{"in the working directory", false, true, false, false},
                 Case{"in a folder on PATH", false, false, true, false}}) {
    SCOPED_TRACE(c.where);
    configure(L"temps=57;loadbyname=" + probe);
    std::wstring scratch = e2e::scratchDirectory();
    std::wstring programDir = scratch + L"\\program", workingDir = scratch + L"\\cwd", pathDir = scratch + L"\\onpath";
    for (const std::wstring& dir : {programDir, workingDir, pathDir}) CreateDirectoryW(dir.c_str(), nullptr);
    std::wstring exe = programDir + L"\\GpuTemp.exe";
    ASSERT_TRUE(CopyFileW(e2e::programPath().c_str(), exe.c_str(), FALSE));
    for (auto [wanted, dir] : {std::pair{c.besideProgram, programDir}, std::pair{c.inWorkingDirectory, workingDir},
                               std::pair{c.onPath, pathDir}}) {
      if (wanted) {
        ASSERT_TRUE(CopyFileW(e2e::searchProbePath().c_str(), (dir + L"\\" + probe).c_str(), FALSE));
      }
    }
    std::optional<testsystem::CopyInSystemDirectory> systemCopy;
    if (c.inSystemDirectory) systemCopy.emplace(e2e::searchProbePath(), probe);

    std::optional<std::string> loaded;
    {
      FolderFirstOnPath onPath(pathDir);
      RunningProgram program(exe, workingDir);
      EXPECT_TRUE(waitUntil([&] { return (loaded = standin::loadedByNamePath(log())).has_value(); }, 15s))
          << "the driver made no load";
      EXPECT_EQ(program.closeAndWait(), 0u);
    }
    if (c.inSystemDirectory) {
      ASSERT_TRUE(loaded && *loaded != "none") << "not loaded at all";
      EXPECT_TRUE(testsystem::sameFile(fromUtf8(*loaded), systemCopy->path())) << "loaded from " << *loaded;
    } else {
      EXPECT_EQ(loaded, std::optional<std::string>("none"));
    }
    e2e::removeDirectoryTree(scratch);
  }
}

TEST_F(ProgramTest, IsANormalWindowThatOwnsItsTaskbarButton) {
  configure(L"temps=57");
  RunningProgram program(e2e::programPath());
  HWND window = program.waitForMainWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; }));
  LONG style = GetWindowLongW(window, GWL_STYLE);
  for (LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
    EXPECT_EQ(style & bit, bit);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_EQ(program.closeAndWait(), 0u);
}

// The client area opens at the stored 382 x 127 scaled to the DPI of the monitor the window is on,
// read in pixels and with the monitor's DPI as UI automation tools (per-monitor aware) read them.
// A new screen DPI reaches the monitors when a session starts (on Windows at sign-in), so under
// Wine the suite also runs this test in a session started at 144 DPI, which it names in
// GPUTEMP_TEST_SCREEN_DPI (tests/e2e/AtScreenDpi.cmake).
TEST_F(ProgramTest, ClientAreaScalesWithTheScreenDpi) {
  configure(L"temps=57");
  RunningProgram program(e2e::programPath());
  HWND window = program.waitForMainWindow();
  ASSERT_TRUE(window);
  ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; }));
  RECT client{};
  int dpi = 0;
  {
    ThreadDpiAwareness pixels(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    if (!pixels.applied()) GTEST_SKIP() << "reading another program's DPI in pixels needs Windows 10 1607";
    GetClientRect(window, &client);
    dpi = monitorDpi(window);
  }
  ASSERT_NE(dpi, 0) << "no GetDpiForMonitor";
  if (const char* sessionDpi = std::getenv("GPUTEMP_TEST_SCREEN_DPI")) {
    EXPECT_EQ(dpi, std::atoi(sessionDpi)) << "the session did not start at the screen DPI asked for";
  }
  EXPECT_EQ(client.right - client.left, MulDiv(382, dpi, 96)) << "at " << dpi << " DPI";
  EXPECT_EQ(client.bottom - client.top, MulDiv(127, dpi, 96)) << "at " << dpi << " DPI";
  EXPECT_EQ(program.closeAndWait(), 0u);
}

// A driver that faults: the fault is reported once, in the application's error box, and the
// program carries on (a tick) or ends cleanly (start-up).

void expectDriverFaultReport(const automation::MessageBoxInfo& box) {
  ASSERT_TRUE(box.window) << "no report";
  EXPECT_EQ(box.caption, L"GpuTemp");
  // Which icon is checked in process (icon handles are not shared between processes under Wine).
  EXPECT_TRUE(box.hasIcon);
  EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(box.text.rfind(L"Access violation at address ", 0), 0u) << testing::PrintToString(box.text);
  EXPECT_NE(box.text.find(L" in module 'nvapi.dll'. Read of address 00000000"), std::wstring::npos)
      << testing::PrintToString(box.text);
}

TEST_F(ProgramTest, AFaultInAReadIsReportedOnceAndTheReadingsGoOn) {
  configure(L"temps=1,2,3,4,5,6,7,8,9;faultread=4");
  RunningProgram program(e2e::programPath());
  HWND window = program.waitForMainWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(waitUntil([&] { return windowText(window) == readingCaption(3); }));

  automation::MessageBoxInfo box = program.waitForMessageBox();
  expectDriverFaultReport(box);
  EXPECT_EQ(box.owner, window) << "the report belongs to the main window";
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(windowText(window), readingCaption(3)) << "the last good reading stays while the report is open";
  std::this_thread::sleep_for(1s);  // five ticks' worth: none of them may read or report again
  EXPECT_EQ(reads(), 3u) << "ticks went on reading while the report was open";
  EXPECT_EQ(automation::topLevelWindows(program.processId(), L"#32770").size(), 1u) << "reports piled up";

  automation::pressOk(box.window);
  // The fault took no reading: the next read is the driver's fourth value.
  EXPECT_TRUE(waitUntil([&] { return windowText(window) == readingCaption(4); }))
      << "caption was: " << testing::PrintToString(windowText(window));
  EXPECT_TRUE(waitUntil([&] { return reads() >= 6; }));
  EXPECT_FALSE(aBoxIsOpen(program.processId())) << "a second report";
  EXPECT_EQ(standin::countOf(log(), "fault"), 1u);
  EXPECT_EQ(program.closeAndWait(), 0u);
}

TEST_F(ProgramTest, AFaultWhileTheWindowIsBuiltIsReportedOnceAndTheProgramEnds) {
  struct Case {
    const char* where;
    const wchar_t* settings;
  };
  for (Case c : {Case{"initialise", L"temps=57;faultinit=1"}, Case{"enumerate", L"temps=57;faultenum=1"}}) {
    SCOPED_TRACE(c.where);
    configure(c.settings);
    RunningProgram program(e2e::programPath());
    automation::MessageBoxInfo box = program.waitForMessageBox();
    expectDriverFaultReport(box);
    EXPECT_EQ(box.owner, nullptr);
    for (HWND window : automation::topLevelWindows(program.processId(), L"TForm2"))
      EXPECT_FALSE(IsWindowVisible(window)) << "the main window was shown";

    automation::pressOk(box.window);
    EXPECT_TRUE(waitUntil([&] { return program.hasExited(); }, 15s)) << "the program went on after the report";
    EXPECT_EQ(program.closeAndWait(), 0u);
    EXPECT_EQ(standin::countOf(log(), "read"), 0u);
  }
}

TEST_F(ProgramTest, AFaultTheDriverHandlesItselfGoesUnnoticed) {
  configure(L"temps=1,2,3,4,5,6,7,8,9;selfhandledread=2");
  RunningProgram program(e2e::programPath());
  HWND window = program.waitForMainWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(waitUntil([&] { return windowText(window) == readingCaption(5); }))
      << "caption was: " << testing::PrintToString(windowText(window));
  EXPECT_FALSE(aBoxIsOpen(program.processId())) << "a report of a fault the driver handled";
  auto faults = standin::eventsNamed(log(), "fault");
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].text("handled"), "yes");
  EXPECT_EQ(program.closeAndWait(), 0u);
}

}  // namespace
