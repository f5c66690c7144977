#pragma once
// The main window: its caption shows the first GPU's temperature, refreshed by Timer1.

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

class TForm2 : public TForm {
 public:
  // The timer the stored form description makes, taken by the constructor's member initializer.
  TTimer* Timer1 = nullptr;

  void Timer1Timer(TObject* Sender);

  explicit TForm2(TComponent* Owner);
  static const FormClass& formClass();

 private:
  // The stored caption, shown again whenever a tick has no reading.
  UnicodeString noReadingCaption_;
  // Each reading is formatted into this one string, so that ticks reuse its memory.
  UnicodeString readingCaption_;
};

extern TForm2* Form2;
