#pragma once
// Start-up as one guarded block: whatever escapes it is reported once, worded as every other
// report (TApplication::HandleException), and the exit code is 0.

#include "vcl/Forms.h"

template <class MainForm>
int runApplication(TApplication& application, MainForm*& mainForm) {
  try {
    application.Initialize();
    application.MainFormOnTaskBar = true;
    application.CreateForm(mainForm);
    application.Run();
  } catch (...) {
    application.HandleException(&application);
  }
  return 0;
}
