/*
 * Ties the stored form's timer to a tick handler that writes each temperature reading into the
 * title.
 */
#include "ui/Unit2.h"

#include "sensor/ThermalBinding.h"
#include "vcl/NeverDestroyed.h"

TForm2* Form2 = nullptr;

const FormClass& TForm2::formClass() {
  static NeverDestroyed<FormClass> formClass(
      FormClass(L"TForm2").field(L"Timer1", &TForm2::Timer1).handler<&TForm2::Timer1Timer>(L"Timer1Timer"));
  return *formClass;
}

// The base constructor has already loaded the description and made the window, so the timer exists
// and Caption() still gives the stored title.
TForm2::TForm2(TComponent* Owner)
    : TForm(Owner, formClass()), Timer1(StoredComponent<TTimer>(L"Timer1")), noReadingCaption_(Caption()) {
  bindThermalSensor();
}

void TForm2::Timer1Timer(TObject*) {
  // Ticks before this leave the title untouched.
  if (!isReady()) return;
  // A failed read shows no number rather than an invented or stale one.
  if (std::optional<std::int32_t> t = readGpuTemperature())
    SetCaption(readingCaption_.sprintf(L"GPU 현재온도 = %d\n", static_cast<int>(*t)));
  else
    SetCaption(noReadingCaption_);
}
