// Under Wine, gives a run of Windows' CTest the desktop that a signed-in Windows session already
// has. Wine makes the desktop for the first program that opens a window, by starting a process
// that is handed that program's standard error, and keeps it while any program is attached. Left
// to a test, it would hold that test's output pipe open for as long as CTest runs, and CTest
// waits for that pipe to close. This program makes the desktop with its own output, which goes to
// a file, and stays attached until the file named on its command line is gone.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: desktop-session FILE (ends once FILE is removed)\n", stderr);
    return 2;
  }
  // Wine starts the desktop's process, and waits for it to be ready, on the first call.
  if (!GetDesktopWindow()) {
    std::fprintf(stderr, "desktop-session: no desktop window (error %lu)\n", GetLastError());
    return 1;
  }
  std::puts("desktop-session: the desktop is ready");
  std::fflush(stdout);
  while (GetFileAttributesW(argv[1]) != INVALID_FILE_ATTRIBUTES) Sleep(100);
  return 0;
}
