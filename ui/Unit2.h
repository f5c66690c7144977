#pragma once
// The main window: its caption shows the first GPU's temperature, refreshed by Timer1.

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

class TForm2 : public TForm {
 public:
  // Filled in from the stored form description by the TForm constructor, before this class's
  // constructor body runs; a default member initializer would overwrite it.
  TTimer* Timer1;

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
