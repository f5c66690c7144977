#pragma once
#include "vcl/UnicodeString.h"

// A modal box with the application's title, no icon and an OK button; returns once OK is pressed.
// Its loop dispatches the thread's messages meanwhile, timer ticks too.
void ShowMessage(const UnicodeString& Msg);
