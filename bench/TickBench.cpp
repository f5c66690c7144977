// Ticks as the message loop dispatches them, timed and counted in-process. The real TForm2 (made
// from its stored description, bound to the driver in the system directory, Timer1 running at its
// stored interval from the moment the form is loaded) shows beside a window of the baseline's
// class, with the baseline's own window procedure and a SetTimer of the same interval. One
// GetMessage/DispatchMessage loop runs both, as each program's loop does: every WM_TIMER that
// reaches Timer1's window or the baseline's is timed around its DispatchMessage, and the operator
// new calls during that DispatchMessage are counted. The baseline's ticks fall half an interval
// after the program's, so that neither runs on the caches the other has just warmed.
//
//   TickBench [TICKS]   times and counts TICKS ticks of each (default 150), after 5 of each that
//                       fault in code and are not counted
//
// Prints key=value lines. The driver stand-in takes its settings from NVAPI_STAND_IN; both
// bindings share its one instance, so its temperatures go to the two sides in turn.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "bench/baseline/BareTick.h"
#include "sensor/ThermalBinding.h"
#include "ui/Unit2.h"
#include "vcl/Win32Handles.h"

// ---- Every operator new of this process is counted. ----

namespace {
std::atomic<unsigned long> allocations{0};

// The process heap rather than malloc/free: the compiler then has no allocator pair of its own
// to match new against delete.
void* countedAllocation(std::size_t size) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return HeapAlloc(GetProcessHeap(), 0, size ? size : 1);
}

void release(void* p) noexcept {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = countedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = countedAllocation(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

constexpr int kWarmUpTicks = 5;
constexpr wchar_t kBaselineClass[] = L"TickBenchBaseline";
const std::wstring kReadingPrefix = L"GPU \uD604\uC7AC\uC628\uB3C4 = ";

std::wstring captionOf(HWND window) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return text;
}

const char* pathShown(HWND window) {
  std::wstring caption = captionOf(window);
  if (caption.rfind(kReadingPrefix, 0) == 0) return "reading";
  return caption == bare::kNoReading ? "no-reading" : "other";
}

// A window of the baseline's, beside the form so that neither covers the other's caption.
UniqueWindow baselineWindow(HWND form) {
  RECT formRect{};
  GetWindowRect(form, &formRect);
  bare::registerWindowClass(kBaselineClass, bare::windowProc);
  RECT frame = {0, 0, 382, 127};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  UniqueWindow window(CreateWindowExW(0, kBaselineClass, bare::kNoReading, WS_OVERLAPPEDWINDOW, formRect.right + 8,
                                      formRect.top, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr));
  if (window) ShowWindow(window.get(), SW_SHOWNOACTIVATE);
  return window;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The dispatched ticks of one side.
struct Ticks {
  int dispatched = 0;  // the warm-up ones too
  std::vector<double> microseconds;
  unsigned long allocations = 0;
};

int runBench(int wanted) {
  // A zero count is believed only if the counter is known to see this process's allocations.
  unsigned long probe = allocations.load();
  int* volatile probeAllocation = new int(0);  // volatile: the pair may not be optimised away
  delete probeAllocation;
  if (allocations.load() == probe) {
    std::fprintf(stderr, "TickBench: the counting operator new is not in use\n");
    return 1;
  }

  // As start-up does: Timer1 runs from the moment the form is loaded.
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form2);
  if (!isReady()) {
    std::fprintf(stderr, "TickBench: the form found no driver (is the stand-in in the system directory?)\n");
    return 1;
  }
  Form2->Show();
  HWND formWindow = Form2->Handle();
  HWND programTimerWindow = Form2->Timer1->Handle();
  const UINT interval = Form2->Timer1->Interval();

  if (!bare::bind(bare::gDriver)) {
    std::fprintf(stderr, "TickBench: the baseline's binding failed\n");
    return 1;
  }
  UniqueWindow baseline = baselineWindow(formWindow);
  if (!baseline || !programTimerWindow || interval == 0) {
    std::fprintf(stderr, "TickBench: no windows or no timer to measure\n");
    return 1;
  }

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const ULONGLONG deadline = GetTickCount64() + 2ull * (wanted + kWarmUpTicks + 1) * interval + 10000;
  SetTimer(nullptr, 0, 1000, nullptr);  // wakes the loop to look at the deadline, ticks or not
  UINT_PTR baselineStarter = 0;  // a thread timer: half an interval after the program's first tick
  Ticks program, base;
  auto done = [&] { return program.microseconds.size() >= static_cast<size_t>(wanted) &&
                           base.microseconds.size() >= static_cast<size_t>(wanted); };

  MSG message;
  while (!done() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (GetTickCount64() > deadline) {
      std::fprintf(stderr, "TickBench: the ticks did not come in time\n");
      return 1;
    }
    TranslateMessage(&message);
    if (message.message == WM_TIMER && !message.hwnd && message.wParam == baselineStarter) {
      KillTimer(nullptr, baselineStarter);
      SetTimer(baseline.get(), 1, interval, nullptr);
      continue;
    }
    Ticks* side = nullptr;
    if (message.message == WM_TIMER) {
      if (message.hwnd == programTimerWindow) side = &program;
      else if (message.hwnd == baseline.get()) side = &base;
    }
    if (!side) {
      DispatchMessageW(&message);
      continue;
    }

    unsigned long allocationsBefore = allocations.load(std::memory_order_relaxed);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    DispatchMessageW(&message);
    QueryPerformanceCounter(&end);
    unsigned long during = allocations.load(std::memory_order_relaxed) - allocationsBefore;

    if (++side->dispatched > kWarmUpTicks && side->microseconds.size() < static_cast<size_t>(wanted)) {
      side->microseconds.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 /
                                   static_cast<double>(frequency.QuadPart));
      side->allocations += during;
    }
    if (side == &program && program.dispatched == 1) baselineStarter = SetTimer(nullptr, 0, interval / 2, nullptr);
  }
  if (!done()) {
    std::fprintf(stderr, "TickBench: the message loop ended early\n");
    return 1;
  }

  RECT formRect{}, baselineRect{}, overlap{};
  GetWindowRect(formWindow, &formRect);
  GetWindowRect(baseline.get(), &baselineRect);
  double programMedian = median(program.microseconds), baselineMedian = median(base.microseconds);
  std::printf("program_path=%s\nbaseline_path=%s\n", pathShown(formWindow), pathShown(baseline.get()));
  std::printf("windows_overlap=%s\n", IntersectRect(&overlap, &formRect, &baselineRect) ? "yes" : "no");
  std::printf("interval_ms=%u\nticks=%d\n", interval, wanted);
  std::printf("program_tick_us=%.3f\nbaseline_tick_us=%.3f\nratio=%.3f\n", programMedian, baselineMedian,
              programMedian / baselineMedian);
  std::printf("program_allocations=%lu\nbaseline_allocations=%lu\n", program.allocations, base.allocations);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int ticks = argc > 1 ? static_cast<int>(std::wcstol(argv[1], nullptr, 10)) : 150;
  if (argc > 2 || ticks <= 0) {
    std::fprintf(stderr, "usage: TickBench [TICKS]\n");
    return 2;
  }
  try {
    return runBench(ticks);
  } catch (const Exception&) {
    std::fprintf(stderr, "TickBench: the form raised an exception\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "TickBench: %s\n", error.what());
  }
  return 1;
}
