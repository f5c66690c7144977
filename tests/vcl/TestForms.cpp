#include "tests/vcl/TestForms.h"

TTestForm::TTestForm(TComponent* Owner) : TForm(Owner, formClass()) { tickerInConstructorBody = Ticker; }

const FormClass& TTestForm::formClass() {
  static const FormClass formClass = FormClass(L"TTestForm")
                                         .field(L"Ticker", &TTestForm::Ticker)
                                         .field(L"Idle", &TTestForm::Idle)
                                         .handler<&TTestForm::TickerTimer>(L"TickerTimer")
                                         .handler<&TTestForm::IdleTimer>(L"IdleTimer");
  return formClass;
}

void TTestForm::TickerTimer(TObject* Sender) {
  ++ticks;
  lastSender = Sender;
  if (onTick) onTick(*this);
}

void TTestForm::IdleTimer(TObject*) { ++idleTicks; }

LRESULT TTestForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) ++setTextMessages;
  return TForm::HandleMessage(message, wParam, lParam);
}

const FormClass& TScaledForm::formClass() {
  static const FormClass formClass(L"TScaledForm");
  return formClass;
}

bool pumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

void pumpMessagesFor(std::chrono::milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  pumpMessagesUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
}

std::future<AnsweredBox> answerNextBox(std::function<bool()> release) {
  return std::async(std::launch::async, [release = std::move(release)] {
    AnsweredBox answered;
    answered.info = automation::waitForMessageBox(GetCurrentProcessId(), 10s);
    HWND box = answered.info.window;
    if (!box) return answered;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && _wcsicmp(automation::className(child).c_str(), L"Static") == 0)
        answered.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    automation::waitUntil(release, 10s);
    automation::pressOk(box);
    automation::waitUntil([&] { return !IsWindow(box); }, 5s);
    return answered;
  });
}

HICON errorIcon() { return LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_ERROR)); }
