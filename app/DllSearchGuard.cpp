// Where this process takes the DLLs that it, or a system DLL on its behalf, asks for by bare name.
//
// The ordinary search looks in the program's own folder first and, after the system folders, in
// the working directory and on PATH. Many DLLs that system DLLs load that way (the theme library,
// the window manager's API, version.dll) are not known DLLs, so a user who runs GpuTemp.exe from a
// browser's download folder would run whatever uxtheme.dll or dwmapi.dll a drive-by download left
// there inside this process. From here on such loads take the system directory only. The cost: a
// DLL this process wants from anywhere else must be loaded by its full path, as the driver is; a
// bare-name load that relied on the program's folder or on PATH (a driver's parts, say) fails.
// Common Controls 6, which the manifest asks for, still comes from the side-by-side store.
//
// Why a TLS callback: the loader calls it once the DLLs the exe imports are initialised and
// before the exe's entry point, so before the C runtime's start-up, its TLS callbacks (sorted
// after .CRT$XLB) and every static constructor: nothing of ours runs earlier. The DLLs the exe
// imports, all of them known DLLs, and what they load while they initialise come before it and
// cannot be covered from inside the process. It runs under the loader lock with the C runtime not
// yet set up, so it uses kernel32 only, and it is entered again, doing nothing, as each thread
// starts and ends.

#include <windows.h>

#include "vcl/SystemLibrary.h"

namespace {

void NTAPI narrowDllSearchAtProcessStart(PVOID, DWORD reason, PVOID) {
  // A failure leaves the ordinary search: reason to carry on, not to stop.
  if (reason == DLL_PROCESS_ATTACH) searchSystemDirectoryOnly();
}

}  // namespace

[[gnu::section(".CRT$XLB"), gnu::used]] PIMAGE_TLS_CALLBACK gNarrowDllSearchAtProcessStart =
    &narrowDllSearchAtProcessStart;
