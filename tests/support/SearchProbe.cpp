// A DLL that does nothing, with a name of its own: the tests of where the program takes a DLL
// asked for by bare name put copies of it in several folders, and the path it is loaded from tells
// which folder the loader took. Never part of the program.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
