#pragma once
// Start-up as one guarded block: whatever escapes it is reported once, and the exit code is 0. An
// exception of the library's class is shown with its message; any other is shown as an exception
// with an empty message, as the library's start-up block has always done.

#include "vcl/Forms.h"

template <class MainForm>
int runApplication(TApplication& application, MainForm*& mainForm) {
  try {
    application.Initialize();
    application.MainFormOnTaskBar = true;
    application.CreateForm(mainForm);
    application.Run();
  } catch (const Exception& exception) {
    application.ShowException(&exception);
  } catch (...) {
    const Exception unknown{UnicodeString()};
    application.ShowException(&unknown);
  }
  return 0;
}
