// A read runs every 200 ms for the life of the program: it must allocate nothing. Every operator
// new of this exe is counted while the reads run. The tick that the message loop dispatches to the
// main window's handler is counted in tests/ui/MainWindowTickTest.cpp.

#include <gtest/gtest.h>

#include "sensor/ThermalBinding.h"
#include "tests/sensor/SensorTestSupport.h"
#include "tests/support/AllocationCount.h"

namespace {

// A fault inside the driver is raised from a read and must reach the timer's report: a noexcept
// read would turn it into std::terminate.
static_assert(!noexcept(readGpuTemperature(std::declval<ThermalBinding&>())));
static_assert(!noexcept(readGpuTemperature()));

// What was counted while the reads ran, and the last reading.
struct Counted {
  long allocations = 0;
  std::optional<std::int32_t> last;
};

Counted readDirectly(ThermalBinding& binding) {
  Counted counted;
  allocationcount::start();
  for (int i = 0; i < 2000; ++i) counted.last = readGpuTemperature(binding);
  counted.allocations = allocationcount::stop();
  return counted;
}

struct AllocationCase {
  const char* name;
  const wchar_t* config;
  std::optional<std::int32_t> reading;
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

class ReadAllocation : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(ReadAllocation, ManyReadsAllocateNothing) {
  ThermalBinding binding;
  {
    standin::ScopedConfig scoped(GetParam().config);
    sensortest::libraryToLoad = sensortest::builtStandIn(L"nvapi.dll");
    bindThermalSensor(binding, sensortest::loadChosenLibrary);
  }
  ASSERT_TRUE(isReady(binding));

  Counted counted = readDirectly(binding);
  EXPECT_EQ(counted.allocations, 0);
  EXPECT_EQ(counted.last, GetParam().reading);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, ReadAllocation,
    ::testing::Values(AllocationCase{"Reading", L"temps=57", 57},
                      AllocationCase{"NoReading", L"temps=57;failfrom=1", std::nullopt}),
    [](const ::testing::TestParamInfo<AllocationCase>& param) { return std::string(param.param.name); });

}  // namespace
