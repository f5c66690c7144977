// A read runs every 200 ms for the life of the program: it must allocate nothing. Every
// operator new of this exe is counted while `counting` is on.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "sensor/ThermalBinding.h"
#include "tests/sensor/SensorTestSupport.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A fault inside the driver is raised from a read and must reach the timer's report: a noexcept
// read would turn it into std::terminate.
static_assert(!noexcept(readGpuTemperature(std::declval<ThermalBinding&>())));
static_assert(!noexcept(readGpuTemperature()));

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

  std::optional<std::int32_t> last;
  allocations = 0;
  counting = true;
  for (int i = 0; i < 2000; ++i) last = readGpuTemperature(binding);
  counting = false;

  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(last, GetParam().reading);
}

TEST(ReadAllocationCounter, SeesAnAllocation) {
  allocations = 0;
  counting = true;
  auto* p = new int(1);
  counting = false;
  delete p;
  EXPECT_EQ(allocations, 1) << "the counting operator new is the one in use";
}

INSTANTIATE_TEST_SUITE_P(Driver, ReadAllocation,
                         ::testing::Values(AllocationCase{"Reading", L"temps=57", 57},
                                           AllocationCase{"NoReading", L"temps=57;failfrom=1", std::nullopt}),
                         [](const ::testing::TestParamInfo<AllocationCase>& param) { return std::string(param.param.name); });

}  // namespace
