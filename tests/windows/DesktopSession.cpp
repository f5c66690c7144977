// Under Wine, gives a run of Windows' CTest the desktop that a signed-in Windows session already
// has. Wine makes the desktop for the first program that opens a window, by starting a process
// that is handed that program's standard error, and keeps it while any program is attached. Left
// to a test, it would hold that test's output pipe open for as long as CTest runs, and CTest
// waits for that pipe to close. This program makes the desktop with its own output, which goes to
// a file, and stays attached for as long as the run that started it:
//
//   desktop-session [--remove FILE]... [--end FOLDER]... PATH...
//
// It holds the desktop while every PATH exists: a flag file that the run removes at its end, and
// the run's own process, named by its entry in the host's /proc (Z:\proc\PID), which is gone
// however the run ends, killed too. Then it ends every program still running from a FOLDER given
// with --end (the run's own Windows programs: its CMake, its CTest and the tests, which outlive a
// run that was killed), naming each in a line that the run reads (WindowsJob.cmake fails a run that
// ended by itself and left one), and deletes each FILE given with --remove: what the run put into
// the prefix for its time, which a killed run cannot take away.
//
// Linux's CTest needs none of this: between two of its tests no Windows program is attached, and
// Wine closes the desktop soon after the last one leaves. Nor does Windows: there the desktop
// belongs to the signed-in session, and opening a window starts no process.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "vcl/Win32Handles.h"

namespace {

bool exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// A path as Windows compares it: any case, either slash.
std::wstring comparable(std::wstring path) {
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  return path;
}

// Ends each running program whose file lies in one of the folders; returns how many it ended. A
// program that one of those started in the meantime is found by the next call.
int endProgramsIn(const std::vector<std::wstring>& folders) {
  HANDLE rawSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (rawSnapshot == INVALID_HANDLE_VALUE) return 0;
  UniqueKernelHandle snapshot(rawSnapshot);
  int ended = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE,
                                           FALSE, entry.th32ProcessID));
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!process || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT ||
        !QueryFullProcessImageNameW(process.get(), 0, image, &size))
      continue;
    std::wstring file = comparable(std::wstring(image, size));
    bool ours = std::any_of(folders.begin(), folders.end(),
                            [&](const std::wstring& folder) { return file.compare(0, folder.size(), folder) == 0; });
    if (ours && TerminateProcess(process.get(), 1)) {
      WaitForSingleObject(process.get(), 5000);
      std::printf("desktop-session: ended %ls, left running by the run\n", image);
      ++ended;
    }
  }
  return ended;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<const wchar_t*> heldWhile;
  std::vector<const wchar_t*> removedAfter;
  std::vector<std::wstring> endedIn;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--remove") == 0 && i + 1 < argc)
      removedAfter.push_back(argv[++i]);
    else if (std::wcscmp(argv[i], L"--end") == 0 && i + 1 < argc)
      endedIn.push_back(comparable(argv[++i]) + L'\\');
    else
      heldWhile.push_back(argv[i]);
  }
  if (heldWhile.empty()) {
    std::fputs("usage: desktop-session [--remove FILE]... [--end FOLDER]... PATH... (ends once a PATH is gone)\n",
               stderr);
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
  while (endProgramsIn(endedIn) > 0) Sleep(100);
  std::fflush(stdout);
  int result = 0;
  for (const wchar_t* file : removedAfter) {
    if (exists(file) && !DeleteFileW(file)) {
      std::fprintf(stderr, "desktop-session: could not remove %ls (error %lu)\n", file, GetLastError());
      result = 1;
    }
  }
  return result;
}
