#pragma once
// Start-up as one guarded block: whatever escapes it is reported once, and the exit code is 0.

#include "vcl/Forms.h"

template <class MainForm>
int runApplication(TApplication& application, MainForm*& mainForm) {
  try {
    application.Initialize();
    application.MainFormOnTaskBar = true;
    application.CreateForm(mainForm);
    application.Run();
  } catch (Exception& exception) {
    application.ShowException(&exception);
  } catch (...) {
    // Nothing useful to say about a foreign exception; the report still tells that one happened.
    Exception unknown{UnicodeString()};
    application.ShowException(&unknown);
  }
  return 0;
}
