/*
 * Checks the global Application object: how it creates and owns forms, when its message loop ends,
 * and which boxes it shows for errors. The cases share that object, so each has to leave it
 * without forms, by deleting them itself or through TearDown. Cases that enter Run act from the
 * form's tick handler and are bounded by a Watchdog. Cases that show a modal box first start a
 * MessageBoxAnswerer, because the call blocks until OK is pressed.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/MessagesFromOutside.h"
#include "tests/vcl/TestForms.h"
#include "vcl/Dialogs.h"

namespace {

using namespace std::chrono_literals;

// Forms left behind by a failing case go, and so does a WM_QUIT no loop took.
class ApplicationTest : public testing::Test {
 protected:
  // Index 0 is deleted until the count is 0, which relies on a deleted form leaving Application's
  // list at once.
  void TearDown() override {
    while (Application->ComponentCount() > 0) delete Application->Components(0);
    Application->MainFormOnTaskBar = false;
    MSG message;
    // PeekMessage returns nonzero for WM_QUIT too, unlike GetMessage, so the quit is drained with
    // the rest.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

// Ends this thread's message loop if it is still running after the timeout, so that a Run that
// does not return fails the test instead of stalling the suite.
class Watchdog {
 public:
  // The thread id is captured in the constructing thread, so a Watchdog must be made on the thread
  // whose loop it is to end.
  explicit Watchdog(std::chrono::seconds timeout) : thread_([this, timeout, loop = GetCurrentThreadId()] {
    std::unique_lock lock(mutex_);
    // wait_for gives false only when the time is up and stopped_ is still false; a destructor that
    // comes in time ends the wait without a WM_QUIT.
    if (!done_.wait_for(lock, timeout, [&] { return stopped_; })) {
      fired_ = true;
      PostThreadMessageW(loop, WM_QUIT, 0, 0);
    }
  }) {}
  ~Watchdog() {
    {
      // Set under the mutex, so the change cannot fall between the thread's check of stopped_ and
      // its going to sleep, where the notification would be lost.
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    done_.notify_one();
    thread_.join();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool stopped_ = false, fired_ = false;
  // Declared last because it starts in the initialiser list and uses the members above, which must
  // exist by then.
  std::thread thread_;
};

class TThrowingForm : public TTestForm {
 public:
  // The TTestForm part is complete when this throws, so unwinding runs its destructor, and that
  // has to take back the window and the timers.
  explicit TThrowingForm(TComponent* Owner) : TTestForm(Owner) { throw Exception(L"No sensor"); }
};

TEST_F(ApplicationTest, TitleIsTheProgramsFileNameWithoutItsExtension) {
  // The expected text is this test program's own file name; renaming the program breaks this and
  // the caption checks below.
  EXPECT_EQ(Application->Title().str(), L"vcl_application");
}

TEST_F(ApplicationTest, CreateFormMakesTheFirstFormTheMainFormAndOwnsEveryForm) {
  Application->Initialize();
  TTestForm* first = nullptr;
  TTestForm* second = nullptr;
  Application->CreateForm(first);
  Application->CreateForm(second);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Application->MainForm(), first);
  EXPECT_EQ(first->Owner(), Application);
  EXPECT_EQ(second->Owner(), Application);
  EXPECT_EQ(Application->ComponentCount(), 2);
  EXPECT_FALSE(IsWindowVisible(first->Handle()));

  // The second form is not promoted when the main form goes: MainForm() is null although one form
  // is left.
  delete first;
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(Application->ComponentCount(), 1);
}

TEST_F(ApplicationTest, MainFormOnTaskBarGivesTheMainWindowItsOwnTaskbarButton) {
  for (bool onTaskBar : {true, false}) {
    SCOPED_TRACE(testing::Message() << "MainFormOnTaskBar " << onTaskBar);
    Application->MainFormOnTaskBar = onTaskBar;
    TTestForm* main = nullptr;
    TTestForm* other = nullptr;
    Application->CreateForm(main);
    Application->CreateForm(other);
    EXPECT_EQ((GetWindowLongW(main->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, onTaskBar);
    EXPECT_EQ(GetWindowLongW(other->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    EXPECT_EQ(GetWindow(main->Handle(), GW_OWNER), nullptr);
    // Both forms go before the next round, so that the first one created there becomes the main
    // form again.
    delete other;
    delete main;
  }
}

TEST_F(ApplicationTest, CreateFormPassesOnTheConstructorsExceptionAndLeavesNoFormBehind) {
  TThrowingForm* failed = nullptr;
  try {
    Application->CreateForm(failed);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message.str(), L"No sensor");
  }
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(Application->ComponentCount(), 0);
  // FindWindow sees hidden top-level windows too, so a leaked window would be found although it
  // was never shown.
  EXPECT_EQ(FindWindowW(L"TTestForm", nullptr), nullptr);
  pumpMessagesFor(100ms);  // its timers went with it: no tick reaches the destroyed form

  TTestForm* next = nullptr;
  // A failed first form must not keep the main form's place: the next one gets it.
  Application->CreateForm(next);
  EXPECT_EQ(Application->MainForm(), next);
}

TEST_F(ApplicationTest, RunShowsTheMainFormAndReturnsOnceItIsClosed) {
  struct Case {
    const char* how;
    std::function<void(TTestForm&)> close;
    // A close only hides the main form, whose window stays; DestroyWindow takes the window, and
    // Handle() is then null.
    bool windowRemains;
  };
  const Case cases[] = {
      {"WM_CLOSE, as the close button sends", [](TTestForm& f) { PostMessageW(f.Handle(), WM_CLOSE, 0, 0); }, true},
      {"Close()", [](TTestForm& f) { f.Close(); }, true},
      {"its window destroyed", [](TTestForm& f) { DestroyWindow(f.Handle()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    bool visibleDuringRun = false;
    form->onTick = [&](TTestForm& f) {
      // Only a count of exactly 3 acts, so a later tick cannot close the form a second time.
      if (f.ticks != 3) return;
      visibleDuringRun = IsWindowVisible(f.Handle());
      c.close(f);
    };
    {
      // The block ends the watchdog as soon as Run is back, before its WM_QUIT could reach the
      // next case's loop.
      Watchdog watchdog(20s);
      Application->Run();
      EXPECT_FALSE(watchdog.fired()) << "Run did not return";
    }
    EXPECT_TRUE(visibleDuringRun);
    EXPECT_EQ(Application->MainForm(), form);
    if (c.windowRemains) {
      EXPECT_TRUE(IsWindow(form->Handle()));
      EXPECT_FALSE(IsWindowVisible(form->Handle()));
    } else {
      EXPECT_EQ(form->Handle(), nullptr);
    }
    delete form;
  }
}

// Any program on the desktop can post these to the program's windows: Run goes on through them,
// ticking, and ends when the main form is closed, as before.
TEST_F(ApplicationTest, RunEndsAtTheCloseNotAtAMessageFromOutside) {
  // Ten ticks lie between the message and the close. If the message ended Run, the count would
  // stay near 3 and fail the check against 13.
  constexpr int kPostedAt = 3, kClosedAt = 13;
  for (const outside::Message& c : outside::kMessages) {
    SCOPED_TRACE(c.what);
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    // Taken before Run, so that a window destroyed and made anew under another handle fails the
    // check as well as one that is lost.
    HWND mainWindow = form->Handle();
    HWND target = c.target == outside::Target::TimerWindow ? form->Ticker->Handle() : mainWindow;
    form->onTick = [&](TTestForm& f) {
      if (f.ticks == kPostedAt) PostMessageW(target, c.message, 0, 0);
      if (f.ticks == kClosedAt) PostMessageW(mainWindow, WM_CLOSE, 0, 0);  // as the close button
    };
    {
      Watchdog watchdog(20s);
      Application->Run();
      EXPECT_FALSE(watchdog.fired()) << "Run did not return at the close";
    }
    // At least, not exactly: another tick may be handled between posting WM_CLOSE and its arrival.
    EXPECT_GE(form->ticks, kClosedAt) << "Run returned at the message from outside";
    EXPECT_EQ(form->Handle(), mainWindow);
    EXPECT_TRUE(IsWindow(mainWindow));
    delete form;
  }
}

TEST_F(ApplicationTest, ShowExceptionShowsTheMessageWithTheErrorIconAndTheTitle) {
  automation::MessageBoxAnswerer answerer;
  Exception error(L"Cannot read the GPU temperature.\nIs the driver installed?");
  Application->ShowException(&error);
  // ShowException can return before the answering thread has recorded the box; finish() joins that
  // thread, so the box is in the list.
  std::vector<automation::MessageBoxInfo> boxes = answerer.finish();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Cannot read the GPU temperature.\nIs the driver installed?");
  EXPECT_EQ(boxes[0].caption, L"vcl_application");
  EXPECT_NE(boxes[0].icon, nullptr);
  EXPECT_EQ(boxes[0].icon, errorIcon());
  EXPECT_EQ(boxes[0].buttons, std::vector<std::wstring>{L"OK"});
}

TEST_F(ApplicationTest, HandleExceptionReportsWhateverIsBeingHandled) {
  struct Case {
    std::function<void()> raise;
    std::wstring text;
  };
  // One case for each kind: the library's own Exception, a std::exception, and a type that carries
  // no message, for which a fixed text is expected.
  const Case cases[] = {
      {[] { throw Exception(L"No sensor"); }, L"No sensor"},
      {[] { throw std::runtime_error("disk full"); }, L"disk full"},
      {[] { throw 42; }, L"An unknown exception was raised"},
  };
  automation::MessageBoxAnswerer answerer;
  // A box shown here would come first in the list and upset the checks below.
  Application->HandleException(nullptr);  // outside a catch block: nothing to report
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (...) {
      Application->HandleException(nullptr);
    }
  }
  // The third box is recorded only once it has gone, perhaps after HandleException returns, hence
  // the wait for three.
  std::vector<automation::MessageBoxInfo> boxes = answerer.answered(3);
  ASSERT_EQ(boxes.size(), 3u);
  for (size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, cases[i].text);
    EXPECT_EQ(boxes[i].caption, L"vcl_application");
    EXPECT_TRUE(boxes[i].hasIcon);
  }
}

// Once the main form is on screen, a box belongs to its window: it stays above it, has no taskbar
// button of its own and comes forward with it. Before, it belongs to no window.
TEST_F(ApplicationTest, BoxesBelongToTheMainFormOnceItIsShown) {
  struct Case {
    const char* what;
    std::function<void()> show;
  };
  const Case cases[] = {
      {"ShowException", [] { Exception error(L"No sensor"); Application->ShowException(&error); }},
      {"ShowMessage", [] { ShowMessage(L"No sensor"); }},
  };
  TTestForm* form = nullptr;
  Application->CreateForm(form);
  // The order matters: one form serves both rounds, and it is still unshown only in the first.
  for (bool shown : {false, true}) {
    if (shown) form->Show();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (shown ? " after Show" : " before Show"));
      // A new answerer for each case, so that boxes holds this case's box alone.
      automation::MessageBoxAnswerer answerer;
      c.show();
      std::vector<automation::MessageBoxInfo> boxes = answerer.finish();
      ASSERT_EQ(boxes.size(), 1u);
      ASSERT_TRUE(boxes[0].window);
      EXPECT_EQ(boxes[0].owner, shown ? form->Handle() : nullptr);
    }
  }
}

}  // namespace
