#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "tests/support/MessagesFromOutside.h"
#include "tests/vcl/TestForms.h"
#include "vcl/Dialogs.h"
#include "vcl/NeverDestroyed.h"

// ---- Freed memory, kept and watched: a write into an object after it was destroyed shows. ----
// While kept, operator delete fills a block with a pattern and keeps it from reuse; the pattern
// must be whole when the watch ends.

namespace freedmemory {

constexpr unsigned char kPattern = 0xDD;
struct Block {
  unsigned char* start;
  std::size_t size;
};
Block kept[4096];
std::atomic<std::size_t> keptCount{0};
std::atomic<bool> keeping{false};

void release(void* p) noexcept {
  if (!p) return;
  if (keeping) {
    std::size_t index = keptCount++;
    if (index < std::size(kept)) {
      std::size_t size = _msize(p);
      std::memset(p, kPattern, size);
      kept[index] = {static_cast<unsigned char*>(p), size};
      return;
    }
  }
  std::free(p);
}

void startKeeping() {
  keptCount = 0;
  keeping = true;
}

// Ends the watch, frees what was kept, and returns how many kept blocks were written to.
std::size_t stopKeepingAndCountWritten() {
  keeping = false;
  std::size_t count = std::min<std::size_t>(keptCount, std::size(kept)), written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t b = 0; b < kept[i].size; ++b) {
      if (kept[i].start[b] != kPattern) {
        ++written;
        break;
      }
    }
    std::free(kept[i].start);
  }
  return written;
}

}  // namespace freedmemory

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { freedmemory::release(p); }
void operator delete(void* p, std::size_t) noexcept { freedmemory::release(p); }

namespace {

using namespace std::chrono_literals;

// A handler's object that counts the ticks it is given.
struct TickCounter : TObject {
  int ticks = 0;
  void Count(TObject*) { ++ticks; }
};

TEST(Timer, StoredTimerTicksFromTheMomentTheFormIsLoaded) {
  auto form = std::make_unique<TTestForm>(nullptr);
  ASSERT_TRUE(pumpMessagesUntil([&] { return form->ticks >= 3; }));
  EXPECT_EQ(form->lastSender, form->Ticker);
  EXPECT_EQ(form->idleTicks, 0);  // stored with Enabled = False
}

TEST(Timer, RunsOnlyWhileEnabledWithANonZeroIntervalAndAHandler) {
  struct Case {
    bool enabled;
    unsigned interval;
    bool handler;
    bool runs;
  };
  const Case cases[] = {
      {true, 10, true, true},
      {false, 10, true, false},
      {true, 0, true, false},
      {true, 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", interval " << c.interval << ", handler " << c.handler);
    TComponent owner(nullptr);
    auto* timer = new TTimer(&owner);
    TickCounter counter;
    timer->SetInterval(c.interval);
    timer->SetEnabled(c.enabled);
    if (c.handler) timer->SetOnTimer(TNotifyEvent::Bind<&TickCounter::Count>(&counter));
    EXPECT_EQ(timer->Running(), c.runs);
    if (c.runs) {
      EXPECT_TRUE(pumpMessagesUntil([&] { return counter.ticks >= 2; }));
    } else {
      pumpMessagesFor(100ms);
      EXPECT_EQ(counter.ticks, 0);
    }
  }
}

TEST(Timer, StopsWhenDisabledAndStartsAgainWhenEnabled) {
  TComponent owner(nullptr);
  auto* timer = new TTimer(&owner);
  TickCounter counter;
  timer->SetInterval(10);
  timer->SetOnTimer(TNotifyEvent::Bind<&TickCounter::Count>(&counter));
  ASSERT_TRUE(pumpMessagesUntil([&] { return counter.ticks >= 1; }));

  timer->SetEnabled(false);
  int ticksWhenDisabled = counter.ticks;
  pumpMessagesFor(100ms);
  EXPECT_EQ(counter.ticks, ticksWhenDisabled);

  timer->SetEnabled(true);
  EXPECT_TRUE(pumpMessagesUntil([&] { return counter.ticks >= ticksWhenDisabled + 2; }));
}

// Each tick reaches the timer whose window it came to, whichever of the program's timers were made
// before or after it, or are gone.
TEST(Timer, EachTimerTicksItsOwnHandlerAlsoOnceAnotherIsGone) {
  struct Sender : TObject {
    TObject* last = nullptr;
    int ticks = 0;
    void Count(TObject* sender) {
      last = sender;
      ++ticks;
    }
  };
  for (int gone : {-1, 0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "timer destroyed: " << gone);
    Sender counters[3];
    TComponent owner(nullptr);
    TTimer* timers[3];
    for (int i = 0; i < 3; ++i) {
      timers[i] = new TTimer(&owner);
      timers[i]->SetInterval(10);
      timers[i]->SetOnTimer(TNotifyEvent::Bind<&Sender::Count>(&counters[i]));
    }
    if (gone >= 0) delete timers[gone];
    EXPECT_TRUE(pumpMessagesUntil([&] {
      for (int i = 0; i < 3; ++i)
        if (i != gone && counters[i].ticks < 2) return false;
      return true;
    }));
    for (int i = 0; i < 3; ++i) {
      if (i == gone) continue;
      EXPECT_EQ(counters[i].last, timers[i]) << "timer " << i;
    }
  }
}

// Any program on the desktop can post or send these to the program's windows, the timer's
// message-only window too: none may end a window, nor the ticks with it; only DestroyWindow does.
TEST(Timer, MessagesFromOutsideEndNeitherItsWindowNorTheFormsNorTheTicks) {
  enum class Delivery { Posted, SentFromAnotherThread };
  for (Delivery delivery : {Delivery::Posted, Delivery::SentFromAnotherThread}) {
    for (const outside::Message& c : outside::kMessages) {
      SCOPED_TRACE(testing::Message() << c.what << (delivery == Delivery::Posted ? ", posted" : ", sent"));
      auto form = std::make_unique<TTestForm>(nullptr);
      HWND formWindow = form->Handle(), timerWindow = form->Ticker->Handle();
      HWND target = c.target == outside::Target::TimerWindow ? timerWindow : formWindow;
      ASSERT_TRUE(pumpMessagesUntil([&] { return form->ticks >= 1; }));

      if (delivery == Delivery::Posted) {
        ASSERT_TRUE(PostMessageW(target, c.message, 0, 0));
      } else {
        std::atomic<bool> sent{false};
        std::thread elsewhere([&] {
          SendMessageTimeoutW(target, c.message, 0, 0, SMTO_NORMAL, 5000, nullptr);
          sent = true;
        });
        bool returned = pumpMessagesUntil([&] { return sent.load(); });
        elsewhere.join();
        ASSERT_TRUE(returned);
      }
      int ticksAfterMessage = form->ticks;
      EXPECT_TRUE(pumpMessagesUntil([&] { return form->ticks >= ticksAfterMessage + 3; })) << "no ticks";
      EXPECT_TRUE(IsWindow(timerWindow));
      EXPECT_EQ(form->Ticker->Handle(), timerWindow);
      EXPECT_TRUE(form->Ticker->Running());
      EXPECT_TRUE(IsWindow(formWindow));
      EXPECT_EQ(form->Handle(), formWindow);
      EXPECT_EQ(automation::windowText(formWindow), L"It's a test") << "the title went with the message";
      form->SetCaption(L"GPU = 57");
      EXPECT_EQ(automation::windowText(formWindow), L"GPU = 57");
    }
  }
}

// DestroyWindow, by whatever code of the program, does end the timer's window, and the timer lets it go.
TEST(Timer, ItsWindowEndedByDestroyWindowStopsItAndIsLetGo) {
  TComponent owner(nullptr);
  auto* timer = new TTimer(&owner);
  TickCounter counter;
  timer->SetInterval(10);
  timer->SetOnTimer(TNotifyEvent::Bind<&TickCounter::Count>(&counter));
  ASSERT_TRUE(pumpMessagesUntil([&] { return counter.ticks >= 1; }));

  HWND window = timer->Handle();
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(timer->Handle(), nullptr);
  EXPECT_FALSE(timer->Running());
  int ticksWhenDestroyed = counter.ticks;
  pumpMessagesFor(100ms);
  EXPECT_EQ(counter.ticks, ticksWhenDestroyed);
}

TEST(Timer, AnExceptionFromATickIsReportedAndTickingCarriesOn) {
  automation::MessageBoxAnswerer answerer;
  auto form = std::make_unique<TTestForm>(nullptr);
  form->onTick = [](TTestForm& f) {
    if (f.ticks == 1) throw Exception(L"The sensor went away");
  };
  ASSERT_TRUE(pumpMessagesUntil([&] { return form->ticks >= 5; }));

  std::vector<automation::MessageBoxInfo> boxes = answerer.answered(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"The sensor went away");
  EXPECT_EQ(boxes[0].caption, Application->Title().str());
  EXPECT_TRUE(boxes[0].hasIcon);
  EXPECT_EQ(boxes[0].buttons, std::vector<std::wstring>{L"OK"});
}

bool aMessageBoxIsOpen() {
  for (HWND box : automation::topLevelWindows(GetCurrentProcessId(), L"#32770"))
    if (IsWindowVisible(box)) return true;
  return false;
}

// A handler failing on every tick would otherwise stack one report on another.
TEST(Timer, DropsItsTicksWhileTheReportOfItsExceptionIsOpen) {
  auto form = std::make_unique<TTestForm>(nullptr);
  bool tickedDuringReport = false;
  form->onTick = [&](TTestForm& f) {
    if (f.ticks == 1) throw Exception(L"The sensor went away");
    if (aMessageBoxIsOpen()) tickedDuringReport = true;
  };
  automation::MessageBoxAnswerer answerer([](const automation::MessageBoxInfo&) {
    std::this_thread::sleep_for(300ms);  // some 30 intervals
  });
  ASSERT_TRUE(pumpMessagesUntil([&] { return !answerer.answered().empty() && form->ticks >= 5; }));
  std::vector<automation::MessageBoxInfo> boxes = answerer.finish();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"The sensor went away");
  EXPECT_EQ(boxes[0].icon, errorIcon());
  EXPECT_FALSE(tickedDuringReport);
}

// The test form's description, with a Ticker handler that frees the form: as a window that closes
// itself for good on a tick.
class TSelfFreeingForm : public TForm {
 public:
  TTimer* Ticker = nullptr;
  TTimer* Idle = nullptr;

  explicit TSelfFreeingForm(bool& freed)
      : TForm(nullptr, formClass()),
        Ticker(StoredComponent<TTimer>(L"Ticker")),
        Idle(StoredComponent<TTimer>(L"Idle")),
        freed_(freed) {}
  static const FormClass& formClass() {
    static NeverDestroyed<FormClass> formClass(FormClass(L"TTestForm")
                                                   .field(L"Ticker", &TSelfFreeingForm::Ticker)
                                                   .field(L"Idle", &TSelfFreeingForm::Idle)
                                                   .handler<&TSelfFreeingForm::TickerTimer>(L"TickerTimer")
                                                   .handler<&TSelfFreeingForm::IdleTimer>(L"IdleTimer"));
    return *formClass;
  }

  void TickerTimer(TObject*) {
    freed_ = true;
    delete this;  // and with the form its timers
  }
  void IdleTimer(TObject*) {}

 private:
  bool& freed_;
};

TEST(Timer, AHandlerThatFreesTheTimersOwnerLeavesTheFreedTimerUntouched) {
  bool freed = false;
  new TSelfFreeingForm(freed);
  freedmemory::startKeeping();
  bool ticked = pumpMessagesUntil([&] { return freed; });
  pumpMessagesFor(50ms);  // nor may any later tick reach it
  std::size_t written = freedmemory::stopKeepingAndCountWritten();
  ASSERT_TRUE(ticked);
  EXPECT_EQ(written, 0u) << "freed memory was written after the handler freed the form";
}

std::atomic<TTestForm*> formShowingMessage{nullptr};

// Shows a message from its constructor, as a form does when its set-up fails.
class TMessageForm : public TTestForm {
 public:
  explicit TMessageForm(TComponent* Owner) : TTestForm(Owner) {
    formShowingMessage = this;
    ShowMessage(L"Waiting for the sensor\nto come up");
    ticksAfterMessage = ticks;
  }
  int ticksAfterMessage = 0;
};

TEST(ShowMessage, ShowsAPlainBoxWhileTicksGoOnAlsoInAFormsConstructor) {
  automation::MessageBoxAnswerer answerer([](const automation::MessageBoxInfo&) {
    automation::waitUntil([] {
      TTestForm* form = formShowingMessage;
      return form && form->ticks >= 3;
    });
  });
  auto form = std::make_unique<TMessageForm>(nullptr);
  std::vector<automation::MessageBoxInfo> boxes = answerer.finish();

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_GE(form->ticksAfterMessage, 3);
  EXPECT_EQ(boxes[0].text, L"Waiting for the sensor\nto come up");
  EXPECT_EQ(boxes[0].caption, Application->Title().str());
  EXPECT_EQ(boxes[0].icon, nullptr);
  EXPECT_EQ(boxes[0].buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_FALSE(IsWindowVisible(form->Handle()));  // not shown before its constructor returned
  EXPECT_TRUE(IsWindowEnabled(form->Handle()));   // the task-modal box enabled it again
}

}  // namespace
