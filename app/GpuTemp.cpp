#include <windows.h>
#include "vcl/Dialogs.h"
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { ShowMessage(L"hello"); return 0; }
