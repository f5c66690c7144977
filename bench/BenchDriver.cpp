// Starts a program the way a user would and measures it from outside, on the Windows side, for
// scripts/bench.sh and scripts/soak.sh. Prints key=value lines on stdout.
//
//   BenchDriver run    EXE CLASS [TICKING_MS]   start-up times, CPU time and peak working set
//   BenchDriver rate   EXE CLASS [TICKING_MS]   caption changes per second
//   BenchDriver titles EXE CLASS LOG TICKING_MS title writes and reading changes per minute
//   BenchDriver soak   EXE CLASS LOG TICKS      GUI objects, handles and private bytes, start vs end
//   BenchDriver phases EXE CLASS MAP TICKING_MS KEY=STOP...
//                                               peak working set and what is resident, held at
//                                               each STOP of its start-up, then after ticking
//
// run also gives the CPU time of the rest of the desktop over the same ticking, when
// BENCH_DESKTOP_PIDS names its Linux processes (space-separated pids: the Wine server and the X
// server, which under Wine do what the window manager and the taskbar do on Windows).
// EXE's main window is the top-level window of class CLASS; it "shows a reading" once its caption
// starts with "GPU 현재온도 = ". The driver stand-in takes its settings from the environment this
// process passes on (NVAPI_STAND_IN); LOG is the stand-in's log, where soak counts the reads and
// titles the title writes (the stand-in's titles=CLASS) and the readings.

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/StopPoints.h"
#include "tests/support/WindowAutomation.h"
#include "vcl/Win32Handles.h"

namespace {

const std::wstring kReadingPrefix = L"GPU \uD604\uC7AC\uC628\uB3C4 = ";

bool showsReading(const std::wstring& caption) { return caption.rfind(kReadingPrefix, 0) == 0; }

double secondsSince(LARGE_INTEGER start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

// The program under measurement. Closed as a user closes it; ended if it does not go.
class Program {
 public:
  Program(const std::wstring& exe, const std::wstring& windowClass) : windowClass_(windowClass) {
    std::wstring directory = exe.substr(0, exe.find_last_of(L"\\/"));
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    started_ = now();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                        &startup, &info))
      throw std::runtime_error("CreateProcess failed");
    process_.reset(info.hProcess);
    thread_.reset(info.hThread);
  }
  ~Program() {
    if (!process_) return;
    if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process_.get(), 5000) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 99);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  HANDLE handle() const { return process_.get(); }
  HWND window() const { return window_; }
  // Seconds from just before CreateProcess until the window was first seen visible.
  std::optional<double> windowShown() const { return windowShown_; }

  // Polls (about every millisecond) until the caption shows a reading; seconds since just before
  // CreateProcess.
  double waitForFirstReading(double timeoutSeconds = 60) {
    for (;;) {
      if (!window_) {
        auto windows = automation::topLevelWindows(GetProcessId(process_.get()), windowClass_.c_str());
        if (!windows.empty()) window_ = windows.front();
      }
      if (window_ && !windowShown_ && IsWindowVisible(window_)) windowShown_ = secondsSince(started_);
      if (window_ && showsReading(automation::windowText(window_))) return secondsSince(started_);
      if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) throw std::runtime_error("program exited");
      if (secondsSince(started_) > timeoutSeconds) throw std::runtime_error("no reading shown in time");
      Sleep(1);
    }
  }

  // Closes the window as a user would; the exit code, or nothing if it did not end in time.
  std::optional<DWORD> close() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

 private:
  std::wstring windowClass_;
  UniqueKernelHandle process_, thread_;
  HWND window_ = nullptr;
  LARGE_INTEGER started_{};
  std::optional<double> windowShown_;
};

// ---- What Wine does not tell about another process, read where it keeps it. ----

// Under Wine every Windows process is a Linux process, visible through the Z: drive as
// Z:\proc\PID. Its Linux pid is found by its command line (the exe's Windows path) and by the
// Wine prefix it runs in.
std::string readWholeFile(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string narrow(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

std::optional<unsigned long> linuxPidOf(const std::wstring& exe) {
  std::string wantedCommand = lowerAscii(narrow(exe));
  wchar_t prefix[1024] = {};
  GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024);
  std::string wantedPrefix = "WINEPREFIX=" + narrow(prefix);
  std::vector<unsigned long> found;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  do {
    if (!std::iswdigit(entry.cFileName[0])) continue;
    std::wstring directory = std::wstring(L"Z:\\proc\\") + entry.cFileName;
    std::string command = readWholeFile(directory + L"\\cmdline");
    std::string argv0 = lowerAscii(command.substr(0, command.find('\0')));
    if (argv0 != wantedCommand) continue;
    std::string environment = readWholeFile(directory + L"\\environ");
    if (prefix[0] && environment.find(wantedPrefix + '\0') == std::string::npos) continue;
    found.push_back(std::wcstoul(entry.cFileName, nullptr, 10));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

// Time on a CPU of every thread of the Linux process, in seconds, with the scheduler's
// nanosecond resolution.
std::optional<double> linuxCpuSeconds(unsigned long pid) {
  std::wstring tasks = L"Z:\\proc\\" + std::to_wstring(pid) + L"\\task\\";
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((tasks + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  unsigned long long nanoseconds = 0;
  bool any = false;
  do {
    if (!std::iswdigit(entry.cFileName[0])) continue;
    std::istringstream stat(readWholeFile(tasks + entry.cFileName + L"\\schedstat"));
    unsigned long long onCpu = 0;
    if (stat >> onCpu) {
      nanoseconds += onCpu;
      any = true;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  if (!any) return std::nullopt;
  return static_cast<double>(nanoseconds) / 1e9;
}

// The KiB of a "FIELD: N kB" line of one of the Linux process's files in /proc/PID.
std::optional<unsigned long> linuxKib(unsigned long pid, const wchar_t* file, const std::string& field) {
  std::istringstream lines(readWholeFile(L"Z:\\proc\\" + std::to_wstring(pid) + L"\\" + file));
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtoul(line.c_str() + field.size() + 1, nullptr, 10);
  return std::nullopt;
}

// Anonymous memory the Linux process has touched (RssAnon of /proc/PID/status), in KiB: what the
// process's private allocations cost in RAM, as the kernel sees it.
std::optional<unsigned long> linuxAnonymousKib(unsigned long pid) { return linuxKib(pid, L"status", "RssAnon"); }

// Its anonymous memory in transparent huge pages, in KiB (docs/benchmarks.md says why it matters).
std::optional<unsigned long> linuxHugePagesKib(unsigned long pid) {
  return linuxKib(pid, L"smaps_rollup", "AnonHugePages");
}

// The processes named in BENCH_DESKTOP_PIDS, their CPU time summed; nothing if any is unreadable.
std::optional<double> desktopCpuSeconds() {
  wchar_t pids[256] = {};
  DWORD length = GetEnvironmentVariableW(L"BENCH_DESKTOP_PIDS", pids, 256);
  if (length == 0 || length >= 256) return std::nullopt;
  std::wistringstream list(pids);
  double total = 0;
  unsigned long pid = 0;
  bool any = false;
  while (list >> pid) {
    std::optional<double> cpu = linuxCpuSeconds(pid);
    if (!cpu) return std::nullopt;
    total += *cpu;
    any = true;
  }
  return any ? std::optional<double>(total) : std::nullopt;
}

double cpuSeconds(HANDLE process) {
  FILETIME creation, exit, kernel, user;
  if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) throw std::runtime_error("GetProcessTimes failed");
  auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

PROCESS_MEMORY_COUNTERS_EX memoryCounters(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
    throw std::runtime_error("GetProcessMemoryInfo failed");
  return counters;
}

void printExit(Program& program) {
  std::optional<DWORD> code = program.close();
  if (code) std::printf("exit_code=%lu\n", *code);
  else std::printf("exit_code=none (did not end within 10 s of WM_CLOSE)\n");
}

int run(const std::wstring& exe, const std::wstring& windowClass, DWORD tickingMs) {
  Program program(exe, windowClass);
  double startup = program.waitForFirstReading();
  std::optional<unsigned long> linuxPid = linuxPidOf(exe);
  std::optional<double> linuxCpuBefore = linuxPid ? linuxCpuSeconds(*linuxPid) : std::nullopt;
  std::optional<double> desktopCpuBefore = desktopCpuSeconds();
  double cpuBefore = cpuSeconds(program.handle());
  LARGE_INTEGER from = now();
  // Nothing is polled while the program ticks: this process stays out of its way.
  Sleep(tickingMs);
  double cpu = cpuSeconds(program.handle()) - cpuBefore;
  std::optional<double> linuxCpuAfter = linuxPid ? linuxCpuSeconds(*linuxPid) : std::nullopt;
  std::optional<double> desktopCpuAfter = desktopCpuSeconds();
  double elapsed = secondsSince(from);
  PROCESS_MEMORY_COUNTERS_EX memory = memoryCounters(program.handle());
  std::printf("startup_ms=%.1f\n", startup * 1000);
  if (program.windowShown()) std::printf("window_shown_ms=%.1f\n", *program.windowShown() * 1000);
  std::printf("getprocesstimes_cpu_ms=%.1f\nticking_s=%.3f\n", cpu * 1000, elapsed);
  if (linuxCpuBefore && linuxCpuAfter)
    std::printf("linux_cpu_ms=%.3f\n", (*linuxCpuAfter - *linuxCpuBefore) * 1000);
  else
    std::printf("linux_cpu_ms=not-reported (no single Linux process found for the exe)\n");
  if (desktopCpuBefore && desktopCpuAfter)
    std::printf("desktop_cpu_ms_per_min=%.3f\n", (*desktopCpuAfter - *desktopCpuBefore) * 1000 * 60 / elapsed);
  std::printf("peak_working_set_kib=%lu\n", static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
  if (std::optional<unsigned long> huge = linuxPid ? linuxHugePagesKib(*linuxPid) : std::nullopt)
    std::printf("huge_pages_kib=%lu\n", *huge);
  printExit(program);
  return 0;
}

// Every tick of the stand-in set to alternate temperatures changes the caption: counting changes
// counts the readings a user sees, timed from the first change to the last.
int rate(const std::wstring& exe, const std::wstring& windowClass, DWORD tickingMs) {
  Program program(exe, windowClass);
  program.waitForFirstReading();
  std::wstring last = automation::windowText(program.window());
  LARGE_INTEGER from = now();
  std::optional<LARGE_INTEGER> firstChange;
  LARGE_INTEGER lastChange{};
  long changes = 0;
  while (secondsSince(from) * 1000 < tickingMs) {
    std::wstring caption = automation::windowText(program.window());
    if (caption != last) {
      last = caption;
      lastChange = now();
      if (!firstChange) firstChange = lastChange;
      else ++changes;
    }
    Sleep(1);
  }
  double span = firstChange ? secondsSince(*firstChange) - secondsSince(lastChange) : 0;
  std::printf("caption_changes=%ld\nspan_s=%.4f\n", changes, span);
  std::printf("changes_per_s=%.3f\n", span > 0 ? changes / span : 0.0);
  printExit(program);
  return 0;
}

// ---- Title writes ----

// One logged event's number field (key=), if the line has it.
std::optional<long long> loggedNumber(const std::string& line, const char* key) {
  std::size_t at = line.find(std::string(" ") + key + "=");
  if (at == std::string::npos) return std::nullopt;
  const char* digits = line.c_str() + at + std::strlen(key) + 2;
  char* end = nullptr;
  long long value = std::strtoll(digits, &end, 10);
  if (end == digits) return std::nullopt;
  return value;
}

// What a user saw change, and what the window was sent, between two tick counts.
struct TitleCount {
  long writes = 0, readingChanges = 0;
};

// A read's caption is its temperature, or none (the stored caption) when the read failed; the
// window starts with the stored caption. A title write belongs to the tick of the read before it.
TitleCount countTitles(const std::wstring& logPath, DWORD fromMs, DWORD toMs) {
  TitleCount count;
  std::ifstream log(logPath.c_str(), std::ios::binary);
  std::string line;
  std::optional<long long> shown;  // the temperature shown; none: the stored caption
  bool tickInWindow = false;
  while (std::getline(log, line)) {
    if (line.rfind("title ", 0) == 0) {
      if (tickInWindow) ++count.writes;
    } else if (line.rfind("read ", 0) == 0) {
      std::optional<long long> ms = loggedNumber(line, "ms");
      tickInWindow = ms && *ms >= fromMs && *ms <= toMs;
      std::optional<long long> reading =
          loggedNumber(line, "status").value_or(-1) == 0 ? loggedNumber(line, "written") : std::nullopt;
      if (reading != shown && tickInWindow) ++count.readingChanges;
      shown = reading;
    }
  }
  return count;
}

// Title writes (counted by the stand-in in the program's process) beside the reading's changes,
// over the ticking time after the first reading shows.
int titles(const std::wstring& exe, const std::wstring& windowClass, const std::wstring& logPath, DWORD tickingMs) {
  DeleteFileW(logPath.c_str());
  Program program(exe, windowClass);
  program.waitForFirstReading();
  DWORD from = GetTickCount();
  Sleep(tickingMs);
  DWORD to = GetTickCount();
  printExit(program);  // the log is whole once the program has ended
  TitleCount count = countTitles(logPath, from, to);
  double minutes = (to - from) / 60000.0;
  std::printf("title_writes=%ld\nreading_changes=%ld\nwindow_s=%.3f\n", count.writes, count.readingChanges,
              (to - from) / 1000.0);
  std::printf("title_writes_per_min=%.2f\nreading_changes_per_min=%.2f\n", count.writes / minutes,
              count.readingChanges / minutes);
  return 0;
}

// ---- Soak ----

// Reads and failed reads the stand-in logged so far.
struct LoggedReads {
  long good = 0, failed = 0;
};

LoggedReads countLoggedReads(const std::wstring& logPath) {
  LoggedReads reads;
  std::ifstream log(logPath.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(log, line)) {
    if (line.rfind("read ", 0) != 0 || line.back() != '\r') continue;  // a line still being written has no end
    std::size_t status = line.find(" status=");
    if (status == std::string::npos) continue;
    if (std::atol(line.c_str() + status + 8) == 0) ++reads.good;
    else ++reads.failed;
  }
  return reads;
}

// Wine's own handle list, as the system-wide handle information (class 16) gives it.
struct SystemHandleEntry {
  ULONG ownerPid;
  BYTE objectType;
  BYTE flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK access;
};

std::optional<DWORD> handlesFromSystemList(DWORD processId) {
  auto query = reinterpret_cast<decltype(&::NtQuerySystemInformation)>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return std::nullopt;
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    LONG status = query(static_cast<SYSTEM_INFORMATION_CLASS>(kSystemHandleInformation), buffer.data(),
                        static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch && buffer.size() < (64u << 20)) {
      buffer.resize(std::max<size_t>(buffer.size() * 2, needed));
      continue;
    }
    if (status != 0) return std::nullopt;
    break;
  }
  ULONG count = *reinterpret_cast<ULONG*>(buffer.data());
  auto* entries = reinterpret_cast<SystemHandleEntry*>(buffer.data() + sizeof(void*));
  DWORD owned = 0;
  for (ULONG i = 0; i < count; ++i)
    if (entries[i].ownerPid == processId) ++owned;
  return owned ? std::optional<DWORD>(owned) : std::nullopt;
}

// Windows of the process: top-level ones, their children, and message-only ones (timers' windows).
struct WindowCount {
  DWORD processId;
  DWORD windows = 0;
};

BOOL CALLBACK countChildWindow(HWND, LPARAM param) {
  ++reinterpret_cast<WindowCount*>(param)->windows;
  return TRUE;
}

BOOL CALLBACK countTopLevelWindow(HWND window, LPARAM param) {
  auto& count = *reinterpret_cast<WindowCount*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != count.processId) return TRUE;
  ++count.windows;
  EnumChildWindows(window, countChildWindow, param);
  return TRUE;
}

DWORD windowsOf(DWORD processId) {
  WindowCount count{processId};
  EnumWindows(countTopLevelWindow, reinterpret_cast<LPARAM>(&count));
  for (HWND window = nullptr; (window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr;) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId) ++count.windows;
  }
  return count.windows;
}

// Committed private memory, summed over the process's address space region by region.
std::optional<SIZE_T> committedPrivateBytes(HANDLE process) {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* address = nullptr;
       VirtualQueryEx(process, address, &region, sizeof region) == sizeof region;
       address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    if (static_cast<const char*>(region.BaseAddress) + region.RegionSize <= address) break;  // no progress
  }
  return total ? std::optional<SIZE_T>(total) : std::nullopt;
}

struct Sample {
  // The figures asked for; Wine may leave any of them unreported.
  std::optional<DWORD> userObjects, gdiObjects, handles;
  std::optional<SIZE_T> privateBytes;
  // The same things counted another way where Wine does not report them.
  std::optional<DWORD> handlesListed, windows;
  std::optional<SIZE_T> privateCommitted;
  std::optional<unsigned long> anonymousKib;
  std::string notes;
};

std::string lastError() {
  DWORD error = GetLastError();
  return error == ERROR_CALL_NOT_IMPLEMENTED ? "ERROR_CALL_NOT_IMPLEMENTED" : "error " + std::to_string(error);
}

// Wine answers some of these with 0 or a failure for another process: that is told as
// "not reported", never printed as a measured 0.
Sample sample(HANDLE process, std::optional<unsigned long> linuxPid) {
  Sample s;
  SetLastError(0);
  if (DWORD user = GetGuiResources(process, GR_USEROBJECTS)) s.userObjects = user;
  else s.notes += " GetGuiResources(GR_USEROBJECTS) returned 0, " + lastError() + ";";
  SetLastError(0);
  if (DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS)) s.gdiObjects = gdi;
  else s.notes += " GetGuiResources(GR_GDIOBJECTS) returned 0, " + lastError() + ";";
  DWORD handles = 0;
  SetLastError(0);
  if (!GetProcessHandleCount(process, &handles)) s.notes += " GetProcessHandleCount failed, " + lastError() + ";";
  else if (handles == 0) s.notes += " GetProcessHandleCount succeeded with a count of 0;";
  else s.handles = handles;
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  SetLastError(0);
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
    s.notes += " GetProcessMemoryInfo failed, " + lastError() + ";";
  else if (counters.PrivateUsage == 0)
    s.notes += " GetProcessMemoryInfo succeeded with PrivateUsage 0;";
  else
    s.privateBytes = counters.PrivateUsage;
  s.handlesListed = handlesFromSystemList(GetProcessId(process));
  s.windows = windowsOf(GetProcessId(process));
  s.privateCommitted = committedPrivateBytes(process);
  if (linuxPid) s.anonymousKib = linuxAnonymousKib(*linuxPid);
  return s;
}

template <class T>
std::string shown(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string("not-reported");
}

void printSample(const char* name, long reads, const Sample& s) {
  std::printf("%s reads=%ld user_objects=%s gdi_objects=%s handles=%s private_bytes=%s"
              " handles_in_system_list=%s windows=%s private_committed_bytes=%s linux_rss_anon_kib=%s\n",
              name, reads, shown(s.userObjects).c_str(), shown(s.gdiObjects).c_str(), shown(s.handles).c_str(),
              shown(s.privateBytes).c_str(), shown(s.handlesListed).c_str(), shown(s.windows).c_str(),
              shown(s.privateCommitted).c_str(), shown(s.anonymousKib).c_str());
  if (!s.notes.empty()) std::printf("%s notes:%s\n", name, s.notes.c_str());
  std::fflush(stdout);
}

int soak(const std::wstring& exe, const std::wstring& windowClass, const std::wstring& logPath, long ticks) {
  DeleteFileW(logPath.c_str());
  Program program(exe, windowClass);
  program.waitForFirstReading();

  // Both kinds of caption must come round, or the soak is not exercising the failing reads.
  bool sawReading = false, sawNoReading = false;
  for (int i = 0; i < 100 && !(sawReading && sawNoReading); ++i) {
    std::wstring caption = automation::windowText(program.window());
    if (showsReading(caption)) sawReading = true;
    else if (caption == L"GPU Zarno..") sawNoReading = true;
    Sleep(20);
  }
  std::printf("captions_alternate=%s\n", sawReading && sawNoReading ? "yes" : "no");

  std::optional<unsigned long> linuxPid = linuxPidOf(exe);
  LoggedReads atStart = countLoggedReads(logPath);
  long startReads = atStart.good + atStart.failed;
  printSample("start", startReads, sample(program.handle(), linuxPid));
  bool middlePrinted = false;
  LARGE_INTEGER from = now();
  const double limit = ticks * 0.2 * 1.5 + 60;  // a stalled program must not hold the soak forever
  LoggedReads reads = atStart;
  for (;;) {
    Sleep(1000);
    reads = countLoggedReads(logPath);
    long done = reads.good + reads.failed - startReads;
    if (!middlePrinted && done >= ticks / 2) {
      printSample("middle", reads.good + reads.failed, sample(program.handle(), linuxPid));
      middlePrinted = true;
    }
    if (done >= ticks) break;
    if (WaitForSingleObject(program.handle(), 0) == WAIT_OBJECT_0) throw std::runtime_error("program exited during soak");
    if (secondsSince(from) > limit) throw std::runtime_error("soak ticks did not arrive in time");
  }
  printSample("end", reads.good + reads.failed, sample(program.handle(), linuxPid));
  std::printf("soak_seconds=%.1f good_reads=%ld failed_reads=%ld\n", secondsSince(from), reads.good, reads.failed);
  printExit(program);
  return 0;
}

// ---- Memory by phase ----

// What the kernel counts resident in the Linux process (/proc/PID/smaps), by where it comes
// from: the images of the exe, of the driver (stand-in) and of Wine's Windows DLLs, found by their
// address ranges, since Wine reads an image whose sections are not page-aligned in its file into
// anonymous memory; then, by the file mapped, Wine's Unix side with the Linux libraries under it,
// fonts with fontconfig's caches, other files (Wine's locale tables, the theme) and shared memory;
// and the anonymous rest (heaps, stacks).
const char* const kMappingKinds[] = {"exe",   "driver",      "system_dlls", "unix_libraries",
                                     "fonts", "other_files", "shared",      "anonymous"};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char* fileKind(const std::string& path) {
  if (path.empty() || path[0] == '[') return "anonymous";  // [heap], [stack], [anon:...]
  std::string file = lowerAscii(path.substr(path.find_last_of('/') + 1));
  if (path.rfind("/SYSV", 0) == 0 || path.rfind("/dev/shm/", 0) == 0 || path.rfind("/memfd:", 0) == 0)
    return "shared";
  if (file.find(".so") != std::string::npos || file.rfind("wine", 0) == 0 || file.rfind("ld-linux", 0) == 0)
    return "unix_libraries";
  for (const char* end : {".ttf", ".ttc", ".otf", ".pfb", ".fon"})
    if (endsWith(file, end)) return "fonts";
  if (path.find("/fontconfig/") != std::string::npos) return "fonts";
  return "other_files";
}

// A Windows module's image in the process: [start, end) and its kind.
struct Image {
  std::uintptr_t start, end;
  const char* kind;
};

std::vector<Image> imagesOf(HANDLE process, std::uintptr_t exeBase, std::uintptr_t exeSize) {
  std::vector<Image> images{{exeBase, exeBase + exeSize, "exe"}};
  HMODULE modules[512];
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules, sizeof modules, &needed)) return images;  // none loaded yet
  for (DWORD i = 0; i < std::min<DWORD>(needed / sizeof(HMODULE), 512); ++i) {
    MODULEINFO info{};
    wchar_t name[MAX_PATH] = {};
    if (!GetModuleInformation(process, modules[i], &info, sizeof info)) continue;
    auto start = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
    if (start == exeBase) continue;
    GetModuleBaseNameW(process, modules[i], name, MAX_PATH);
    images.push_back({start, start + info.SizeOfImage, _wcsicmp(name, L"nvapi.dll") == 0 ? "driver" : "system_dlls"});
  }
  return images;
}

// Resident KiB of each kind, and of anonymous memory in transparent huge pages.
struct Resident {
  std::map<std::string, unsigned long> byKind;
  unsigned long hugePagesKib = 0;
};

std::optional<Resident> residentByKind(unsigned long pid, const std::vector<Image>& images) {
  std::istringstream smaps(readWholeFile(L"Z:\\proc\\" + std::to_wstring(pid) + L"\\smaps"));
  Resident resident;
  std::string line;
  const char* kind = nullptr;
  while (std::getline(smaps, line)) {
    std::size_t dash = line.find('-');
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && dash < line.find(' ')) {
      // start-end perms offset device inode [path]
      std::uintptr_t start = std::strtoul(line.c_str(), nullptr, 16);
      std::istringstream fields(line);
      std::string field, path;
      for (int i = 0; i < 5; ++i) fields >> field;
      std::getline(fields >> std::ws, path);
      kind = fileKind(path);
      for (const Image& image : images)
        if (start >= image.start && start < image.end) kind = image.kind;
    } else if (kind && line.rfind("Rss:", 0) == 0) {
      resident.byKind[kind] += std::strtoul(line.c_str() + 4, nullptr, 10);
    } else if (kind && line.rfind("AnonHugePages:", 0) == 0) {
      resident.hugePagesKib += std::strtoul(line.c_str() + 14, nullptr, 10);
    }
  }
  if (!kind) return std::nullopt;
  return resident;
}

// The peak working set as Task Manager shows it, the working set now, and what is resident now by
// kind, each as PHASE.KEY=VALUE. Under Wine the first two are the Linux process's VmHWM and VmRSS.
void printMemory(const std::string& phase, const StoppedProgram& program, std::uint32_t imageSize,
                 std::optional<unsigned long> linuxPid) {
  PROCESS_MEMORY_COUNTERS_EX memory = memoryCounters(program.process());
  std::printf("%s.peak_working_set_kib=%lu\n%s.working_set_kib=%lu\n", phase.c_str(),
              static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024), phase.c_str(),
              static_cast<unsigned long>(memory.WorkingSetSize / 1024));
  std::optional<Resident> resident;
  if (linuxPid) resident = residentByKind(*linuxPid, imagesOf(program.process(), program.imageBase(), imageSize));
  if (resident) {
    for (const char* kind : kMappingKinds)
      std::printf("%s.resident_%s_kib=%lu\n", phase.c_str(), kind, resident->byKind[kind]);
    std::printf("%s.huge_pages_kib=%lu\n", phase.c_str(), resident->hugePagesKib);
  }
  std::fflush(stdout);
}

// Starts EXE held before any of its code runs, and runs it from stop to stop (each KEY=STOP, in
// the order the program reaches them; StopPoint says what a stop may be), reading its memory at
// each; then lets it tick for TICKING_MS and reads it once more. The program must then show a
// reading and close as a user closes it, as it does when nobody stops it.
int phases(const std::wstring& exe, const std::wstring& windowClass, const std::wstring& mapPath, DWORD tickingMs,
           const std::vector<std::wstring>& stopArguments) {
  ExeLayout layout(exe, mapPath);
  std::vector<std::pair<std::string, StopPoint>> stops;
  for (const std::wstring& argument : stopArguments) {
    std::string text = narrow(argument);
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) throw std::runtime_error("a stop is KEY=STOP, not " + text);
    stops.emplace_back(text.substr(0, equals), StopPoint::parse(text.substr(equals + 1)));
  }

  StoppedProgram program(exe, layout);
  std::optional<unsigned long> linuxPid = linuxPidOf(exe);
  printMemory("start", program, layout.imageSize(), linuxPid);
  for (const auto& [key, stop] : stops) {
    try {
      program.runTo(stop);
    } catch (const std::exception& error) {
      throw std::runtime_error("on the way to the stop " + key + ": " + error.what());
    }
    if (!linuxPid) linuxPid = linuxPidOf(exe);
    printMemory(key, program, layout.imageSize(), linuxPid);
  }
  program.release();
  Sleep(tickingMs);
  printMemory("ticking", program, layout.imageSize(), linuxPid);

  std::vector<HWND> windows = automation::topLevelWindows(program.processId(), windowClass.c_str());
  if (windows.empty() || !showsReading(automation::windowText(windows.front())))
    throw std::runtime_error("the program shows no reading after its stops");
  PostMessageW(windows.front(), WM_CLOSE, 0, 0);
  DWORD code = 0;
  if (WaitForSingleObject(program.process(), 10000) == WAIT_OBJECT_0 && GetExitCodeProcess(program.process(), &code))
    std::printf("exit_code=%lu\n", code);
  else
    std::printf("exit_code=none (did not end within 10 s of WM_CLOSE)\n");
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: BenchDriver run|rate EXE CLASS [TICKING_MS]\n"
               "       BenchDriver titles EXE CLASS STAND_IN_LOG TICKING_MS\n"
               "       BenchDriver soak EXE CLASS STAND_IN_LOG TICKS\n"
               "       BenchDriver phases EXE CLASS LINK_MAP TICKING_MS KEY=STOP...\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    if (argc < 4) return usage();
    std::wstring mode = argv[1], exe = argv[2], windowClass = argv[3];
    if (mode == L"run" || mode == L"rate") {
      DWORD tickingMs = argc > 4 ? static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)) : 10000;
      return mode == L"run" ? run(exe, windowClass, tickingMs) : rate(exe, windowClass, tickingMs);
    }
    if (mode == L"soak" && argc == 6) return soak(exe, windowClass, argv[4], std::wcstol(argv[5], nullptr, 10));
    if (mode == L"phases" && argc >= 7)
      return phases(exe, windowClass, argv[4], static_cast<DWORD>(std::wcstoul(argv[5], nullptr, 10)),
                    std::vector<std::wstring>(argv + 6, argv + argc));
    if (mode == L"titles" && argc == 6)
      return titles(exe, windowClass, argv[4], static_cast<DWORD>(std::wcstoul(argv[5], nullptr, 10)));
    return usage();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "BenchDriver: %s\n", error.what());
    return 1;
  }
}
