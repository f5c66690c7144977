#pragma once
// Forms of the component layer's tests (descriptions in forms/, compiled in by forms/TestForms.rc)
// and helpers for running a message loop in-process.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "tests/support/WindowAutomation.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

// Like a program's form: Ticker ticks every 10 ms, Idle is stored disabled.
class TTestForm : public TForm {
 public:
  // With initializers, which run after the base constructor: the constructor's member
  // initializers still take the stored timers.
  TTimer* Ticker = nullptr;
  TTimer* Idle = nullptr;

  explicit TTestForm(TComponent* Owner);
  static const FormClass& formClass();

  void TickerTimer(TObject* Sender);
  void IdleTimer(TObject* Sender);

  std::function<void(TTestForm&)> onTick;  // runs on each tick of Ticker, after counting it
  std::atomic<int> ticks{0};
  std::atomic<int> idleTicks{0};
  TObject* lastSender = nullptr;
  TTimer* tickerInConstructorBody = nullptr;
  int setTextMessages = 0;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// Built from another description: PixelsPerInch 120, a plain colour and a styled font.
class TScaledForm : public TForm {
 public:
  explicit TScaledForm(TComponent* Owner) : TForm(Owner, formClass()) {}
  static const FormClass& formClass();
};

// Dispatches this thread's messages until done() holds or timeout passes; returns done().
bool pumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Dispatches this thread's messages for a while.
void pumpMessagesFor(std::chrono::milliseconds duration);

// The system's error icon, as a box with MB_ICONERROR shows it.
HICON errorIcon();
