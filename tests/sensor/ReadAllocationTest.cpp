// A read runs every 200 ms for the life of the program: it must allocate nothing, neither the read
// itself nor the tick that the message loop dispatches to the form's handler. Every operator new
// of this exe is counted while the reads run.

#include <gtest/gtest.h>

#include "sensor/ThermalBinding.h"
#include "tests/sensor/SensorTestSupport.h"
#include "tests/support/AllocationCount.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/NeverDestroyed.h"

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

// Reads on every tick of its stored timer, through the handler that the description binds by
// name, and shows the reading in its caption, as the program's main window does.
class TReadingForm : public TForm {
 public:
  TTimer* Clock = nullptr;

  explicit TReadingForm(ThermalBinding& binding)
      : TForm(nullptr, formClass()), Clock(StoredComponent<TTimer>(L"Clock")), binding_(binding) {}
  static const FormClass& formClass() {
    static NeverDestroyed<FormClass> formClass(FormClass(L"TReadingForm")
                                                   .field(L"Clock", &TReadingForm::Clock)
                                                   .handler<&TReadingForm::ClockTimer>(L"ClockTimer"));
    return *formClass;
  }

  void ClockTimer(TObject*) {
    last = readGpuTemperature(binding_);
    if (last) SetCaption(readingCaption_.sprintf(L"GPU = %d\n", static_cast<int>(*last)));
    else SetCaption(noReadingCaption_);
    ++ticks;
  }

  int ticks = 0;
  std::optional<std::int32_t> last;

 private:
  ThermalBinding& binding_;
  UnicodeString readingCaption_, noReadingCaption_ = L"No reading";
};

// Runs this thread's message loop, GetMessage and DispatchMessage, until the form has had `count`
// more ticks; false if they did not come within ten seconds.
bool dispatchTicks(TReadingForm& form, int count) {
  const int wanted = form.ticks + count;
  UINT_PTR giveUp = SetTimer(nullptr, 0, 10000, nullptr);
  MSG message;
  while (form.ticks < wanted && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && !message.hwnd && message.wParam == giveUp) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(nullptr, giveUp);
  return form.ticks >= wanted;
}

Counted readOnDispatchedTicks(ThermalBinding& binding) {
  TReadingForm form(binding);
  EXPECT_TRUE(dispatchTicks(form, 5)) << "the first ticks fault in code and are not counted";
  Counted counted;
  allocationcount::start();
  bool ticked = dispatchTicks(form, 200);
  counted.allocations = allocationcount::stop();
  EXPECT_TRUE(ticked) << "the timer stopped ticking";
  counted.last = form.last;
  return counted;
}

struct AllocationCase {
  const char* name;
  const wchar_t* config;
  Counted (*readMany)(ThermalBinding& binding);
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

  Counted counted = GetParam().readMany(binding);
  EXPECT_EQ(counted.allocations, 0);
  EXPECT_EQ(counted.last, GetParam().reading);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, ReadAllocation,
    ::testing::Values(AllocationCase{"Reading", L"temps=57", readDirectly, 57},
                      AllocationCase{"NoReading", L"temps=57;failfrom=1", readDirectly, std::nullopt},
                      AllocationCase{"DispatchedTickReading", L"temps=57", readOnDispatchedTicks, 57},
                      // Every tick writes its caption; 205 ticks end on the first temperature.
                      AllocationCase{"DispatchedTickChangingReading", L"temps=57,58", readOnDispatchedTicks, 57},
                      AllocationCase{"DispatchedTickNoReading", L"temps=57;failfrom=1", readOnDispatchedTicks,
                                     std::nullopt}),
    [](const ::testing::TestParamInfo<AllocationCase>& param) { return std::string(param.param.name); });

}  // namespace
