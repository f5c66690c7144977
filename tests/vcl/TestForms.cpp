/*
 * Gives the tests two forms tied to stored descriptions, and a message loop to run on their own
 * thread. formClass() maps the names in a description to members; the base constructor builds the
 * components from it, and TTestForm's constructor then picks up its timers. TTestForm counts timer
 * events and title writes, so a test can pump messages until a count is reached.
 */
#include "tests/vcl/TestForms.h"

#include "vcl/NeverDestroyed.h"

using namespace std::chrono_literals;

TTestForm::TTestForm(TComponent* Owner)
    : TForm(Owner, formClass()), Ticker(StoredComponent<TTimer>(L"Ticker")), Idle(StoredComponent<TTimer>(L"Idle")) {
  tickerInConstructorBody = Ticker;
}

const FormClass& TTestForm::formClass() {
  static NeverDestroyed<FormClass> formClass(FormClass(L"TTestForm")
                                                 .field(L"Ticker", &TTestForm::Ticker)
                                                 .field(L"Idle", &TTestForm::Idle)
                                                 .handler<&TTestForm::TickerTimer>(L"TickerTimer")
                                                 .handler<&TTestForm::IdleTimer>(L"IdleTimer"));
  return *formClass;
}

void TTestForm::TickerTimer(TObject* Sender) {
  ++ticks;
  lastSender = Sender;
  if (onTick) onTick(*this);
}

void TTestForm::IdleTimer(TObject*) { ++idleTicks; }

LRESULT TTestForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Counted before the base class acts, so writes from outside the form are included.
  if (message == WM_SETTEXT) ++setTextMessages;
  return TForm::HandleMessage(message, wParam, lParam);
}

const FormClass& TScaledForm::formClass() {
  static NeverDestroyed<FormClass> formClass(L"TScaledForm");
  return *formClass;
}

bool pumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Waits 10 ms at most, so done() and the deadline are checked again even when no message
    // arrives.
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
  // The extra second keeps the timeout from cutting the wait short before end is reached.
  pumpMessagesUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
}

HICON errorIcon() { return LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_ERROR)); }
