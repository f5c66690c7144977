// The program's main window in a process of its own, as each start of the program is: Form2 made
// as start-up makes it (bound to the driver in the system directory), shown, and its Timer1 ticks
// dispatched by a GetMessage/DispatchMessage loop as TApplication::Run's. Every operator new of
// this process during the dispatch of each counted tick is counted.
//
//   MainWindowTicks OUTPUT   dispatches 5 ticks that fault in code, then counts 200, and writes
//                            ticks=, allocations= and caption= lines (UTF-16) to OUTPUT
//   MainWindowTicks --run    runs the application as the program does, until its window is closed
//
// The driver stand-in takes its settings from NVAPI_STAND_IN, inherited from the test.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "sensor/ThermalBinding.h"
#include "tests/support/AllocationCount.h"
#include "ui/Unit2.h"
#include "vcl/Win32Handles.h"

namespace {

constexpr int kWarmUpTicks = 5;
constexpr int kCountedTicks = 200;
// Timer1's own interval is 200 ms; the shortest a system timer has keeps the run short. The tick
// and its handler are the same.
constexpr unsigned kTestInterval = USER_TIMER_MINIMUM;

int fail(const char* why) {
  std::fprintf(stderr, "MainWindowTicks: %s\n", why);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return fail("usage: MainWindowTicks OUTPUT | --run");
  if (std::wcscmp(argv[1], L"--run") == 0) {
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Form2);
    Application->Run();
    return 0;
  }

  // A zero count is believed only if the counter sees this process's allocations.
  allocationcount::start();
  int* volatile probe = new int(0);  // volatile: the pair may not be optimised away
  long probed = allocationcount::stop();
  delete probe;
  if (probed != 1) return fail("the counting operator new is not in use");

  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form2);
  if (!isReady()) return fail("the form found no driver (is the stand-in in the system directory?)");
  Form2->Timer1->SetInterval(kTestInterval);
  Form2->Show();
  HWND timerWindow = Form2->Timer1->Handle();

  UINT_PTR giveUp = SetTimer(nullptr, 0, 30000, nullptr);
  int ticks = 0;
  long allocations = 0;
  MSG message;
  while (ticks < kWarmUpTicks + kCountedTicks && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && !message.hwnd && message.wParam == giveUp)
      return fail("the ticks did not come within 30 seconds");
    TranslateMessage(&message);
    const bool tick = message.message == WM_TIMER && message.hwnd == timerWindow;
    const bool counted = tick && ticks >= kWarmUpTicks;
    if (counted) allocationcount::start();
    DispatchMessageW(&message);
    if (counted) allocations += allocationcount::stop();
    if (tick) ++ticks;
  }
  KillTimer(nullptr, giveUp);
  if (ticks < kWarmUpTicks + kCountedTicks) return fail("the message loop ended early");

  std::wstring report = L"ticks=" + std::to_wstring(ticks - kWarmUpTicks) + L"\nallocations=" +
                        std::to_wstring(allocations) + L"\ncaption=" + Form2->Caption().str();
  HANDLE opened = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return fail("cannot write the output file");
  UniqueKernelHandle file(opened);
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(report.size() * sizeof(wchar_t));
  const bool whole = WriteFile(file.get(), report.data(), size, &written, nullptr) && written == size;
  return whole ? 0 : fail("cannot write the output file");
}
