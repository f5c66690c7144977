#include "vcl/Dialogs.h"

#include <windows.h>

#include "vcl/Forms.h"

void ShowMessage(const UnicodeString& Msg) {
  // Task-modal with no owner: the box is centred on the screen and every window of this thread
  // is disabled until it is dismissed, also a form that is not shown yet.
  MessageBoxW(nullptr, Msg.c_str(), Application->Title().c_str(), MB_OK | MB_TASKMODAL);
}
