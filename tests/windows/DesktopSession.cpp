// Under Wine, gives a run of Windows' CTest the desktop that a signed-in Windows session already
// has. Wine makes the desktop for the first program that opens a window, by starting a process
// that is handed that program's standard error, and keeps it while any program is attached. Left
// to a test, it would hold that test's output pipe open for as long as CTest runs, and CTest
// waits for that pipe to close. This program makes the desktop with its own output, which goes to
// a file, and stays attached for as long as the run that started it:
//
//   desktop-session [--remove FILE]... PATH...
//
// It holds the desktop while every PATH exists: a flag file that the run removes at its end, and
// the run's own process, named by its entry in the host's /proc (Z:\proc\PID), which is gone
// however the run ends, killed too. Then it deletes each FILE given with --remove: what the run
// put into the prefix for its time, which a run that was killed cannot take away.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

bool exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<const wchar_t*> heldWhile;
  std::vector<const wchar_t*> removedAfter;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--remove") == 0 && i + 1 < argc)
      removedAfter.push_back(argv[++i]);
    else
      heldWhile.push_back(argv[i]);
  }
  if (heldWhile.empty()) {
    std::fputs("usage: desktop-session [--remove FILE]... PATH... (ends once a PATH is gone)\n", stderr);
    return 2;
  }
  // Wine starts the desktop's process, and waits for it to be ready, on the first call.
  if (!GetDesktopWindow()) {
    std::fprintf(stderr, "desktop-session: no desktop window (error %lu)\n", GetLastError());
    return 1;
  }
  std::puts("desktop-session: the desktop is ready");
  std::fflush(stdout);
  while (std::all_of(heldWhile.begin(), heldWhile.end(), exists)) Sleep(100);
  int result = 0;
  for (const wchar_t* file : removedAfter) {
    if (exists(file) && !DeleteFileW(file)) {
      std::fprintf(stderr, "desktop-session: could not remove %ls (error %lu)\n", file, GetLastError());
      result = 1;
    }
  }
  return result;
}
