// Start-up's last line of defence: whatever escapes it is reported once, and the exit code is 0.
// Only the library's own exceptions bring their text; any other is reported with an empty one.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "app/Startup.h"
#include "tests/support/WindowAutomation.h"
#include "vcl/Forms.h"
#include "vcl/NeverDestroyed.h"

namespace {

// A main window whose construction fails after its description has loaded.
class TFailingForm : public TForm {
 public:
  explicit TFailingForm(TComponent* Owner) : TForm(Owner, formClass()) { throwWhatTheTestWants(); }
  static const FormClass& formClass() {
    static NeverDestroyed<FormClass> formClass(L"TFailingForm");
    return *formClass;
  }
  static inline std::function<void()> throwWhatTheTestWants;
};

// A form class whose stored description is not in the exe.
class TUndescribedForm : public TForm {
 public:
  explicit TUndescribedForm(TComponent* Owner) : TForm(Owner, formClass()) {}
  static const FormClass& formClass() {
    static NeverDestroyed<FormClass> formClass(L"TUndescribedForm");
    return *formClass;
  }
};

// A window whose creation fails in its own handling of one of the messages of its creation, as
// one fails when what it makes there cannot be made.
class TUncreatableWindow : public TWindowedComponent {
 public:
  explicit TUncreatableWindow(UINT failingMessage) : TWindowedComponent(nullptr), failingMessage_(failingMessage) {
    RegisterWindowClass(L"TUncreatableWindow");
    CreateHandle(0, L"TUncreatableWindow", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr);
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == failingMessage_) throw Exception(L"No room for the window");
    return TWindowedComponent::HandleMessage(message, wParam, lParam);
  }

 private:
  UINT failingMessage_;
};

struct Case {
  const char* name;
  std::function<void()> raise;
  const wchar_t* reported;
};

TEST(Startup, ReportsAFailedMainWindowOnceAndReturnsZero) {
  const Case cases[] = {
      {"Exception", [] { throw Exception(L"The sensor went away"); }, L"The sensor went away"},
      {"Exception with an empty message", [] { throw Exception(L""); }, L""},
      {"std::exception", [] { throw std::runtime_error("not ours"); }, L""},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, L""},
      {"foreign non-class exception", [] { throw 42; }, L""},
      {"an exception at WM_NCCREATE", [] { TUncreatableWindow window(WM_NCCREATE); }, L"No room for the window"},
      {"an exception at WM_CREATE", [] { TUncreatableWindow window(WM_CREATE); }, L"No room for the window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFailingForm::throwWhatTheTestWants = c.raise;
    TFailingForm* form = nullptr;
    automation::MessageBoxAnswerer answerer;

    EXPECT_EQ(runApplication(*Application, form), 0);

    auto boxes = answerer.finish();  // every box has been shown and answered by now
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.reported);
    EXPECT_EQ(boxes[0].caption, Application->Title().str());
    EXPECT_TRUE(boxes[0].hasIcon);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr) << "no main form, so no message loop ran";
  }
}

TEST(Startup, ReportsAMissingFormDescription) {
  TUndescribedForm* form = nullptr;
  automation::MessageBoxAnswerer answerer;
  EXPECT_EQ(runApplication(*Application, form), 0);
  auto boxes = answerer.answered(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"TUndescribedForm"), std::wstring::npos) << "the report names the form";
}

}  // namespace
