#pragma once
#include "vcl/UnicodeString.h"

// Shows text in a modal box with the application's title, no icon and an OK button: centred on
// the screen before the main form is shown, owned by its window after. Returns when the user has pressed OK; messages (timer ticks too) keep flowing meanwhile.
void ShowMessage(const UnicodeString& Msg);
