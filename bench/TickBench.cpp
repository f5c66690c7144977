// One tick of the program, timed in-process: the real TForm2 (made from its stored description,
// bound to the driver in the system directory) has Timer1Timer called many times, against the
// baseline's bare tick (driver read, swprintf, SetWindowTextW) on a plain window of the same size.
// Batches of each alternate, so that load from other processes falls on both alike.
//
//   TickBench time          per-tick times of both, and the ratio
//   TickBench allocations   operator new calls per tick of both
//
// Prints key=value lines. The driver stand-in takes its settings from NVAPI_STAND_IN.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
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

// A plain top-level window for the bare tick, like the baseline's, beside the form so that
// neither covers the other's caption.
UniqueWindow bareWindow(HWND form) {
  RECT formRect{};
  GetWindowRect(form, &formRect);
  bare::registerWindowClass(L"TickBenchBare", DefWindowProcW);
  RECT frame = {0, 0, 382, 127};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  UniqueWindow window(CreateWindowExW(0, L"TickBenchBare", bare::kNoReading, WS_OVERLAPPEDWINDOW, formRect.right + 8,
                                      formRect.top, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr));
  if (window) ShowWindow(window.get(), SW_SHOWNOACTIVATE);
  return window;
}

// Lets both windows settle (map, paint) before anything is timed.
void pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

double nowSeconds() {
  LARGE_INTEGER t, frequency;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

template <class Tick>
double microsecondsPerTick(int calls, Tick tick) {
  double start = nowSeconds();
  for (int i = 0; i < calls; ++i) tick();
  return (nowSeconds() - start) * 1e6 / calls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class Tick>
double allocationsPerTick(int calls, Tick tick) {
  unsigned long before = allocations.load();
  for (int i = 0; i < calls; ++i) tick();
  return static_cast<double>(allocations.load() - before) / calls;
}

int runBench(bool timing) {
  // A zero count is believed only if the counter is known to see this process's allocations.
  unsigned long probe = allocations.load();
  int* volatile probeAllocation = new int(0);  // volatile: the pair may not be optimised away
  delete probeAllocation;
  if (allocations.load() == probe) {
    std::fprintf(stderr, "TickBench: the counting operator new is not in use\n");
    return 1;
  }

  Application->Initialize();
  Application->CreateForm(Form2);
  if (!isReady()) {
    std::fprintf(stderr, "TickBench: the form found no driver (is the stand-in in the system directory?)\n");
    return 1;
  }
  Form2->Timer1->SetEnabled(false);  // ticks come from here only
  Form2->Show();
  HWND formWindow = Form2->Handle();

  bare::Driver driver;
  if (!bare::bind(driver)) {
    std::fprintf(stderr, "TickBench: bare binding failed\n");
    return 1;
  }
  UniqueWindow window = bareWindow(formWindow);
  pumpMessages();

  auto programTick = [] { Form2->Timer1Timer(Form2->Timer1); };
  auto bareTick = [&] { bare::tick(driver, window.get()); };

  // Warm both paths: first calls fault in code and grow buffers once.
  for (int i = 0; i < 200; ++i) {
    programTick();
    bareTick();
  }
  pumpMessages();
  std::printf("program_path=%s\nbare_path=%s\n", pathShown(formWindow), pathShown(window.get()));
  RECT formRect{}, bareRect{}, overlap{};
  GetWindowRect(formWindow, &formRect);
  GetWindowRect(window.get(), &bareRect);
  std::printf("windows_overlap=%s\n", IntersectRect(&overlap, &formRect, &bareRect) ? "yes" : "no");

  if (!timing) {
    const int calls = 2000;
    std::printf("program_allocations_per_tick=%.3f\n", allocationsPerTick(calls, programTick));
    std::printf("bare_allocations_per_tick=%.3f\n", allocationsPerTick(calls, bareTick));
    return 0;
  }

  const int rounds = 21, calls = 500;
  std::vector<double> program, bareCalls;
  for (int round = 0; round < rounds; ++round) {
    // The order swaps every round so neither side always runs first.
    if (round % 2 == 0) {
      program.push_back(microsecondsPerTick(calls, programTick));
      bareCalls.push_back(microsecondsPerTick(calls, bareTick));
    } else {
      bareCalls.push_back(microsecondsPerTick(calls, bareTick));
      program.push_back(microsecondsPerTick(calls, programTick));
    }
    pumpMessages();
  }
  double programMedian = median(program), bareMedian = median(bareCalls);
  std::printf("program_tick_us=%.3f\nbare_tick_us=%.3f\nratio=%.3f\n", programMedian, bareMedian,
              programMedian / bareMedian);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode != L"time" && mode != L"allocations") {
    std::fprintf(stderr, "usage: TickBench time|allocations\n");
    return 2;
  }
  try {
    return runBench(mode == L"time");
  } catch (const Exception&) {
    std::fprintf(stderr, "TickBench: the form raised an exception\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "TickBench: %s\n", error.what());
  }
  return 1;
}
