#include "vcl/Dialogs.h"

#include <windows.h>

#include "vcl/Forms.h"

void ShowMessage(const UnicodeString& Msg) { Application->ShowModalBox(Msg, MB_OK); }
