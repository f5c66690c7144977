// The binding on fresh instances, against the driver stand-in loaded by full path. The stand-in's
// log shows what the binding asked of the driver; the binding's messages are real modal boxes,
// answered from another thread.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "sensor/ThermalBinding.h"
#include "tests/sensor/SensorTestSupport.h"
#include "tests/support/WindowAutomation.h"
#include "vcl/SysUtils.h"

namespace {

using automation::MessageBoxAnswerer;
using standin::LogEntry;

// GoogleTest builds the test's name from this, so case names must be unique within a suite and
// hold only characters valid in an identifier.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

std::string hexAddress(const void* p) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

// A fresh binding to the stand-in with a log of its own. The binding is declared after the log, so
// it releases the library (and the detach is logged) before the log file is removed.
class StandInBinding : public ::testing::Test {
 protected:
  // The stand-in reads its config when it is loaded, that is during the bind.
  void bind(const std::wstring& config, const wchar_t* build = L"nvapi.dll") {
    // The log entry is added to every config, so "temps=57" becomes "temps=57;" followed by that
    // entry. The scope must still be open when the library is loaded below.
    standin::ScopedConfig scoped(config + L";" + standInLog.configEntry());
    // Set before the bind, because loadChosenLibrary takes no argument and reads this global.
    sensortest::libraryToLoad = sensortest::builtStandIn(build);
    bindThermalSensor(binding, sensortest::loadChosenLibrary);
  }

  std::vector<LogEntry> entries() const { return standInLog.entries(); }

  standin::TemporaryLog standInLog;
  ThermalBinding binding;
};

// ---- Readings: whatever the driver does, a number it reported or an honest "no reading". ----

struct ReadingCase {
  const char* name;
  const wchar_t* config;
  // The length also sets how many reads the test makes.
  std::vector<std::optional<std::int32_t>> expected;  // one per read, in order
  const char* gpuRead;                                 // the gpu= the stand-in logs for each read
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << c.name; }

class Readings : public StandInBinding, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(Readings, EachReadIsOneDriverCallOnGpuZerosHandle) {
  const ReadingCase& c = GetParam();
  bind(c.config);
  // An assertion, because the reads below would say nothing about the driver if the binding were
  // not ready.
  ASSERT_TRUE(isReady(binding)) << "the binding is ready whatever initialise and enumerate reported";

  std::vector<std::optional<std::int32_t>> got;
  for (size_t i = 0; i < c.expected.size(); ++i) got.push_back(readGpuTemperature(binding));
  EXPECT_EQ(got, c.expected);

  std::vector<LogEntry> reads = standin::eventsNamed(entries(), "read");
  // Failed reads count too: a case expecting two empty readings still needs two driver calls, so
  // the binding may not stop asking after an error.
  ASSERT_EQ(reads.size(), c.expected.size()) << "one driver call per read";
  for (const LogEntry& read : reads) {
    // Compared with whatever the table holds, so this also holds for the cases where enumeration
    // filled in no usable handle.
    EXPECT_EQ(read.text("handle"), hexAddress(binding.gpuHandles[0])) << read.line;
    EXPECT_EQ(read.text("gpu"), c.gpuRead) << read.line;
    EXPECT_EQ(read.number("sensor"), 0) << read.line;
    // The driver writes into the binding's own record, not into a temporary copy.
    EXPECT_EQ(read.text("record"), hexAddress(&binding.thermalSettings)) << read.line;
  }
}

const std::optional<std::int32_t> none = std::nullopt;

// The temps list starts over when it runs out: "57,58,-3" read four times gives 57, 58, -3, 57.
// failfrom counts reads from 1, so failfrom=3 lets two readings through and fails the third and
// later ones. Zero and negative temperatures are in the list to show that neither is mistaken for
// a failure.
INSTANTIATE_TEST_SUITE_P(
    Driver, Readings,
    ::testing::Values(
        ReadingCase{"Warm", L"temps=57", {57}, "0"},
        ReadingCase{"BelowZeroKeepsItsSign", L"temps=-3", {-3}, "0"},
        ReadingCase{"ZeroIsAReading", L"temps=0", {0}, "0"},
        ReadingCase{"EachReadAsksAgain", L"temps=57,58,-3", {57, 58, -3, 57}, "0"},
        ReadingCase{"OnlySensorZeroOfSeveral", L"temps=40;sensors=3", {40, 40}, "0"},
        ReadingCase{"OnlyTheFirstOfSeveralGpus", L"temps=50,51;gpus=4", {50, 51}, "0"},
        ReadingCase{"ReadsFailAfterGoodOnes", L"temps=57,58;failfrom=3", {57, 58, none, none}, "0"},
        ReadingCase{"ReadErrorIsNoReading", L"temps=57;read=-1", {none, none}, "0"},
        ReadingCase{"AnyNonZeroStatusIsNoReading", L"temps=57;read=3", {none}, "0"},
        ReadingCase{"InitialiseFails", L"temps=57;init=-6", {none, none}, "unknown"},
        ReadingCase{"EnumerateFails", L"temps=57;enum=-1", {none}, "unknown"},
        ReadingCase{"NoGpu", L"temps=57;gpus=0", {none, none}, "unknown"}),
    caseName<ReadingCase>);

// Two GPUs are configured to show that enumeration still happens once and fills one table entry
// for each of them.
TEST_F(StandInBinding, BindingAsksForTheThreeFunctionsThenInitialisesAndEnumeratesOnce) {
  bind(L"gpus=2");
  std::vector<LogEntry> log = entries();

  EXPECT_EQ(standin::eventSequence(log),
            (std::vector<std::string>{"attach", "query", "query", "query", "initialize", "enumerate"}));
  // The order is fixed: initialise, enumerate, thermal read, as the cases for missing functions
  // below pair them with their ids.
  EXPECT_EQ(standin::queriedIds(log), (std::vector<std::uint32_t>{0x0150E828, 0xE5AC921F, 0xE3640A56}));
  LogEntry enumerate = standin::eventsNamed(log, "enumerate").at(0);
  EXPECT_EQ(enumerate.text("handles"), hexAddress(binding.gpuHandles)) << "the whole table is passed";
  EXPECT_EQ(enumerate.text("count"), hexAddress(&binding.gpuCount));
  EXPECT_EQ(binding.gpuCount, 2u);
  EXPECT_NE(binding.gpuHandles[0], nullptr);
  // Distinct handles show that the second entry was really filled in and is not a repeat of the
  // first.
  EXPECT_NE(binding.gpuHandles[1], binding.gpuHandles[0]);
  EXPECT_TRUE(binding.nvapiModule);
}

TEST_F(StandInBinding, DriverSeesThePreparedRecordThenItsOwnLastAnswer) {
  bind(L"temps=57,58");
  // Starts as all zeros and sets just the fields the binding is to prepare. The memcmp spans the
  // whole record, so a stray value in any other field fails the test. It must come before the
  // first read, which changes the record.
  nvapi::NV_GPU_THERMAL_SETTINGS expected{};
  expected.version = 0x00010044;
  expected.sensor[0].controller = -1;
  expected.sensor[0].target = 1;
  EXPECT_EQ(std::memcmp(&binding.thermalSettings, &expected, sizeof(expected)), 0) << "every other byte is 0";

  // Two reads are needed: the first logs the record as prepared, the second logs what the first
  // one left in it. Between them count goes from 0 to 1 and controller from -1 to 1, while version
  // stays the same.
  readGpuTemperature(binding);
  readGpuTemperature(binding);

  std::vector<LogEntry> reads = standin::eventsNamed(entries(), "read");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].text("version"), "0x00010044") << reads[0].line;
  EXPECT_EQ(reads[0].number("count"), 0) << reads[0].line;
  EXPECT_EQ(reads[0].number("controller"), -1) << reads[0].line;
  EXPECT_EQ(reads[0].number("target"), 1) << reads[0].line;
  EXPECT_EQ(reads[0].number("sensor"), 0) << reads[0].line;
  // The record is reused as the driver left it, not prepared again.
  EXPECT_EQ(reads[1].number("count"), 1) << reads[1].line;
  EXPECT_EQ(reads[1].number("controller"), 1) << reads[1].line;
  EXPECT_EQ(reads[1].text("version"), "0x00010044") << reads[1].line;
}

TEST_F(StandInBinding, TestInstanceReleasesItsLibraryWhenDestroyed) {
  {
    // A separate binding in an inner scope, so that its destructor has run before the detach is
    // looked for. The fixture's own binding stays unbound here and adds nothing to the log.
    ThermalBinding own;
    standin::ScopedConfig scoped(standInLog.configEntry());
    sensortest::libraryToLoad = sensortest::builtStandIn(L"nvapi.dll");
    bindThermalSensor(own, sensortest::loadChosenLibrary);
    ASSERT_TRUE(isReady(own));
    EXPECT_FALSE(standin::detachIndex(entries())) << "still bound";
  }
  EXPECT_EQ(standin::detachReason(entries()), "FreeLibrary");
}

// ---- Failures end in one clear message, with the library released after it. ----

TEST_F(StandInBinding, NoLibraryShowsOneMessageAndTriesNothingElse) {
  // Must exist before the bind, since the modal box blocks this thread until something answers it.
  MessageBoxAnswerer answerer;
  // The count is shared by all tests in the process, so it is reset to count this bind alone.
  sensortest::loaderCalls = 0;
  bindThermalSensor(binding, sensortest::loadNothing);
  auto answered = answerer.finish();

  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].text, L"Couldn't find nvidia dll");
  EXPECT_EQ(sensortest::loaderCalls, 1);
  EXPECT_FALSE(isReady(binding));
  EXPECT_FALSE(binding.nvapiModule);
  EXPECT_EQ(readGpuTemperature(binding), std::nullopt) << "a read of an unbound sensor is no reading, not a crash";
}

struct MissingFunctionCase {
  const char* name;
  const wchar_t* build;
  const wchar_t* config;
  // Empty when the library has no query function to ask through.
  std::vector<std::uint32_t> queries;  // the ids the binding must have asked for
};

void PrintTo(const MissingFunctionCase& c, std::ostream* os) { *os << c.name; }

class MissingFunctions : public StandInBinding, public ::testing::WithParamInterface<MissingFunctionCase> {};

TEST_P(MissingFunctions, ShowOneMessageThenReleaseTheLibraryAndCallNoDriverFunction) {
  const MissingFunctionCase& c = GetParam();
  // Declared before the answerer, whose callback fills it, so that it outlives the callback. It is
  // read only after finish().
  std::vector<std::vector<LogEntry>> logsWhileOpen;  // the stand-in's log as it stood while each box was open
  MessageBoxAnswerer answerer([&](const automation::MessageBoxInfo&) { logsWhileOpen.push_back(entries()); });
  bind(c.config, c.build);
  auto answered = answerer.finish();

  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].text, L"Couldn't get functions in nvidia dll");
  // One snapshot is needed before element 0 is used; it also confirms that the callback ran once,
  // for the one box.
  ASSERT_EQ(logsWhileOpen.size(), 1u);
  const std::vector<LogEntry>& whileOpen = logsWhileOpen[0];
  EXPECT_EQ(standin::queriedIds(whileOpen), c.queries) << "all three are asked for before any is checked";
  EXPECT_FALSE(standin::detachIndex(whileOpen)) << "the library is released only after the message";

  // Read again after the bind has returned: the snapshot must lack the detach and this log must
  // have it, which together put the release after the message.
  std::vector<LogEntry> log = entries();
  EXPECT_EQ(standin::detachReason(log), "FreeLibrary");
  // The counts are unsigned, so a sum of 0 means that none of the three functions was called.
  EXPECT_EQ(standin::countOf(log, "initialize") + standin::countOf(log, "enumerate") + standin::countOf(log, "read"),
            0u);
  EXPECT_FALSE(binding.nvapiModule);
  EXPECT_FALSE(isReady(binding));
  EXPECT_EQ(readGpuTemperature(binding), std::nullopt);
}

// Expected in full even when the first id is unserved, because a missing function must not cut the
// remaining queries short.
const std::vector<std::uint32_t> allThree{0x0150E828, 0xE5AC921F, 0xE3640A56};

INSTANTIATE_TEST_SUITE_P(
    Driver, MissingFunctions,
    ::testing::Values(MissingFunctionCase{"NoQueryExport", L"nvapi-without-query.dll", L"", {}},
                      MissingFunctionCase{"NoInitialise", L"nvapi.dll", L"unserved=0x0150E828", allThree},
                      MissingFunctionCase{"NoEnumerate", L"nvapi.dll", L"unserved=0xE5AC921F", allThree},
                      MissingFunctionCase{"NoThermalRead", L"nvapi.dll", L"unserved=0xE3640A56", allThree},
                      MissingFunctionCase{"NoneServed", L"nvapi.dll", L"unserved=0x0150E828,0xE5AC921F,0xE3640A56",
                                          allThree}),
    caseName<MissingFunctionCase>);

// ---- The stand-in itself: bad settings are shrugged off, never a crash. ----

TEST_F(StandInBinding, StandInIgnoresBadSettings) {
  // Each setting is bad in its own way, and the attach entry shows what was made of it. From
  // "abc,61,,x9" only 61 survives, gpus=-5 becomes 0, sensors=99 becomes 3, and read=0x counts as
  // 0.
  bind(L";;temps=abc,61,,x9;gpus=-5;sensors=99;init=;read=0x;failfrom=zz;junk;=3;unserved=nothing");
  ASSERT_TRUE(isReady(binding));
  // There is a usable temperature, 61, but no GPU to report it, hence no reading.
  EXPECT_EQ(readGpuTemperature(binding), std::nullopt) << "gpus=-5 is clamped to none";
  LogEntry attach = standin::eventsNamed(entries(), "attach").at(0);
  EXPECT_EQ(attach.text("temps"), "61");
  EXPECT_EQ(attach.number("gpus"), 0);
  EXPECT_EQ(attach.number("sensors"), 3);
  EXPECT_EQ(attach.number("read"), 0);
}

TEST_F(StandInBinding, StandInWithoutTemperaturesDriftsGentlyAroundSixty) {
  bind(L"");
  std::optional<std::int32_t> previous;
  for (int i = 0; i < 100; ++i) {
    std::optional<std::int32_t> t = readGpuTemperature(binding);
    ASSERT_TRUE(t);
    EXPECT_GE(*t, 55);
    EXPECT_LE(*t, 65);
    // The first reading has nothing to be compared with. After it, 60 followed by 61 passes and 60
    // followed by 62 fails.
    if (previous) {
      EXPECT_LE(std::abs(*t - *previous), 1);
    }
    previous = t;
  }
}

// ---- A driver that faults: the fault leaves the binding as an exception naming the driver. ----

struct FaultCase {
  const char* name;
  const wchar_t* config;
  // Selects the path through the test: false expects the bind itself to raise, true expects a good
  // bind and a fault in a later read.
  bool readyAfterBind;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DriverFaults : public StandInBinding, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DriverFaults, AreRaisedAsAccessViolationsInTheDriver) {
  const FaultCase& c = GetParam();
  auto expectDriverFault = [](const EAccessViolation& e) {
    EXPECT_NE(e.Message.str().find(L" in module 'nvapi.dll'. Read of address 00000000"), std::wstring::npos)
        << testing::PrintToString(e.Message.str());
  };
  // Both outcomes are checked: a bind that returns although a fault was due fails in the try
  // block, and an unexpected fault fails in the handler. Another exception type is not caught here
  // and fails the test.
  try {
    bind(c.config);
    EXPECT_TRUE(c.readyAfterBind) << "binding did not raise";
  } catch (const EAccessViolation& e) {
    EXPECT_FALSE(c.readyAfterBind);
    expectDriverFault(e);
  }
  // A fault during initialise or enumerate must leave the binding not ready, even though the
  // library had been loaded by then.
  EXPECT_EQ(isReady(binding), c.readyAfterBind);
  if (!c.readyAfterBind) return;

  // With faultread=2 the reads go 57, fault, 58: the faulting read uses up no temperature, so the
  // next one continues the list.
  EXPECT_EQ(readGpuTemperature(binding), 57);
  try {
    readGpuTemperature(binding);
    // Reached only if no exception came; without it a missing fault would go unnoticed.
    ADD_FAILURE() << "the second read did not raise";
  } catch (const EAccessViolation& e) {
    expectDriverFault(e);
  }
  EXPECT_EQ(readGpuTemperature(binding), 58) << "the read after a fault is an ordinary read";
}

INSTANTIATE_TEST_SUITE_P(
    Driver, DriverFaults,
    ::testing::Values(FaultCase{"InInitialise", L"temps=57,58;faultinit=1", false},
                      FaultCase{"InEnumerate", L"temps=57,58;faultenum=1", false},
                      FaultCase{"OnTheSecondRead", L"temps=57,58;faultread=2", true}),
    caseName<FaultCase>);

TEST_F(StandInBinding, AFaultTheDriverHandlesItselfIsAnOrdinaryRead) {
  bind(L"temps=57,58;selfhandledread=1");
  EXPECT_EQ(readGpuTemperature(binding), 57);
  EXPECT_EQ(readGpuTemperature(binding), 58);
  // The readings alone would also pass if no fault had happened, so the log must show exactly one,
  // marked as handled by the driver. An exception escaping from either read would have ended the
  // test earlier.
  auto faults = standin::eventsNamed(entries(), "fault");
  ASSERT_EQ(faults.size(), 1u) << "the stand-in did not fault";
  EXPECT_EQ(faults[0].text("handled"), "yes");
}

}  // namespace
