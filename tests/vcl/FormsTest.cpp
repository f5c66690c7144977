#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/Dpi.h"
#include "tests/vcl/TestForms.h"
#include "vcl/OptionalApi.h"
#include "vcl/SystemLibrary.h"
#include "vcl/Win32Handles.h"

namespace {

struct MemoryDcTraits {
  // A DC from CreateCompatibleDC is deleted, whereas one from GetDC is released, so the two need
  // different handle types.
  static void close(HDC dc) noexcept { DeleteDC(dc); }
};
using UniqueMemoryDc = UniqueHandle<HDC, MemoryDcTraits>;
using UniqueBitmap = UniqueHandle<HBITMAP, GdiObjectTraits>;

// The answer depends on the calling thread's DPI awareness: an unaware thread is told 96 whatever
// the real scale is.
int screenDpi() {
  UniqueScreenDc screen(GetDC(nullptr));
  return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

LOGFONTW fontOf(const TForm& form) {
  LOGFONTW font{};
  // GetObjectW returns the number of bytes it copied, and 0 for a handle that is no longer valid,
  // so this also proves that the form's font still exists.
  EXPECT_EQ(GetObjectW(form.FontHandle(), sizeof font, &font), static_cast<int>(sizeof font));
  return font;
}

RECT windowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// A client rectangle starts at 0, 0, so its right and bottom are the width and height. The window
// and the form's own properties must both agree with the expected size.
void expectClientSize(const TForm& form, int width, int height) {
  RECT client{};
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, width);
  EXPECT_EQ(client.bottom, height);
  EXPECT_EQ(form.ClientWidth(), width);
  EXPECT_EQ(form.ClientHeight(), height);
}

// The colour WM_ERASEBKGND paints, read back from a bitmap.
COLORREF erasedColour(HWND window) {
  UniqueScreenDc screen(GetDC(nullptr));
  UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), 8, 8));
  // A new memory DC holds a 1 x 1 monochrome bitmap, so a colour bitmap has to be selected before
  // anything is painted. Being declared after the bitmap, the DC is also destroyed before it.
  UniqueMemoryDc memory(CreateCompatibleDC(screen.get()));
  HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
  // A nonzero result says that the window erased the background itself; with 0 the pixel read next
  // would mean nothing.
  EXPECT_NE(SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.get()), 0), 0);
  COLORREF colour = GetPixel(memory.get(), 4, 4);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back before the
  // handles close.
  SelectObject(memory.get(), previous);
  return colour;
}

TEST(FormLoading, BuildsTheFormFromItsStoredDescription) {
  auto form = std::make_unique<TTestForm>(nullptr);
  EXPECT_EQ(form->Name().str(), L"TestForm");
  EXPECT_EQ(form->ClassName().str(), L"TTestForm");
  EXPECT_EQ(form->Caption().str(), L"It's a test");
  EXPECT_EQ(form->Left(), 12);
  EXPECT_EQ(form->Top(), -3);
  EXPECT_EQ(form->Color(), clBtnFace);
  EXPECT_EQ(form->Font().Name.str(), L"Tahoma");
  // A negative height is the character height without internal leading, in pixels at the form's
  // stored 96 DPI.
  EXPECT_EQ(form->Font().Height, -11);
  EXPECT_EQ(form->Font().Charset, DEFAULT_CHARSET);
  EXPECT_EQ(form->Font().Color, clWindowText);
  EXPECT_FALSE(form->Font().Bold || form->Font().Italic || form->Font().Underline || form->Font().StrikeOut);
  EXPECT_EQ(form->PixelsPerInch(), 96);
  EXPECT_EQ(form->TextHeight(), 13);

  // The components: created in order, named, owned by the form, and in their fields (which have
  // initializers of their own) before the body ran.
  ASSERT_EQ(form->ComponentCount(), 2);
  ASSERT_NE(form->Ticker, nullptr);
  ASSERT_NE(form->Idle, nullptr);
  EXPECT_EQ(form->Components(0), form->Ticker);
  EXPECT_EQ(form->Components(1), form->Idle);
  // The constructor body saved this pointer, which shows that the field was already set there and
  // not only after construction.
  EXPECT_EQ(form->tickerInConstructorBody, form->Ticker);
  EXPECT_EQ(form->Ticker->Name().str(), L"Ticker");
  EXPECT_EQ(form->Ticker->Owner(), form.get());
  EXPECT_EQ(form->Ticker->Interval(), 10u);
  EXPECT_TRUE(form->Ticker->Enabled());
  EXPECT_TRUE(form->Ticker->Running());
  EXPECT_FALSE(form->Idle->Enabled());
  EXPECT_FALSE(form->Idle->Running());

  // Events are bound to the form's own handlers by name.
  form->Ticker->OnTimer()(form->Ticker);
  // The event is called directly, so the count is 1 without waiting for the timer's interval.
  EXPECT_EQ(form->ticks, 1);
  EXPECT_EQ(form->lastSender, form->Ticker);
  form->Idle->OnTimer()(form->Idle);
  EXPECT_EQ(form->idleTicks, 1);
  // Still 1: the second event reached IdleTimer and not the handler of the first.
  EXPECT_EQ(form->ticks, 1);
}

// Takes its FormClass from the caller, so one C++ class can be loaded from many descriptions.
// NotATimer exists to offer a field whose type does not fit a TTimer.
class TFaultyForm : public TForm {
 public:
  TTimer* Ticker = nullptr;
  TApplication* NotATimer = nullptr;
  explicit TFaultyForm(const FormClass& formClass) : TForm(nullptr, formClass) {}
  void TickerTimer(TObject*) {}
};

// The field and handler bindings are valid and the same for each name, which leaves the
// description as the only source of the error.
FormClass faultyClass(const wchar_t* name) {
  return FormClass(name).field(L"Ticker", &TFaultyForm::Ticker).handler<&TFaultyForm::TickerTimer>(L"TickerTimer");
}

TEST(FormLoading, RefusesAFaultyDescriptionWithAClearMessage) {
  struct Case {
    FormClass formClass;
    std::wstring message;
  };
  const Case cases[] = {
      {faultyClass(L"TNoSuchForm"), L"No form description for TNoSuchForm: the program has no RCDATA resource TNOSUCHFORM"},
      {faultyClass(L"TSyntaxErrorForm"),
       L"Form description TSYNTAXERRORFORM line 4: expected '=' after Caption, found '''"},
      {faultyClass(L"TUnknownClassForm"), L"Form description TUNKNOWNCLASSFORM line 3: unknown component class TButton"},
      {faultyClass(L"TUnknownPropertyForm"),
       L"Form description TUNKNOWNPROPERTYFORM line 4: Ticker.Intervall: TTimer has no such property"},
      {faultyClass(L"TBadFormValueForm"),
       L"Form description TBADFORMVALUEFORM line 2: Faulty.ClientWidth: needs an integer, not a string"},
      {faultyClass(L"TUnknownHandlerForm"),
       L"Form description TUNKNOWNHANDLERFORM line 5: Ticker.OnTimer: TUnknownHandlerForm has no handler TickerTick"},
      {faultyClass(L"TUnknownEventForm"),
       L"Form description TUNKNOWNEVENTFORM line 3: Ticker.OnClick: TTimer has no such event"},
      {faultyClass(L"TUnknownFieldForm"),
       L"Form description TUNKNOWNFIELDFORM line 3: TUnknownFieldForm has no field Clock for its TTimer"},
      {faultyClass(L"TWrongRootForm"), L"Form description TWRONGROOTFORM line 1: describes a TForm3, not a TWrongRootForm"},
      {FormClass(L"TUnknownPropertyForm").field(L"Ticker", &TFaultyForm::NotATimer),
       L"Form description TUNKNOWNPROPERTYFORM line 3: Ticker: the field Ticker has another class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << testing::PrintToString(c.formClass.className()));
    try {
      // The constructor itself must throw; reaching the next statement means that the faulty
      // description was accepted.
      TFaultyForm form(c.formClass);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message.str(), c.message);
    }
  }
}

TEST(FormWindow, IsAHiddenUnownedOverlappedWindowOfTheFormsClass) {
  auto form = std::make_unique<TTestForm>(nullptr);
  HWND window = form->Handle();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(automation::className(window), L"TTestForm");
  // FindWindowW returns the first top-level window of the class, so this holds only while no other
  // TTestForm window exists.
  EXPECT_EQ(FindWindowW(L"TTestForm", nullptr), window);
  EXPECT_EQ(automation::windowText(window), L"It's a test");
  // WS_OVERLAPPEDWINDOW combines several style bits. Comparing the masked value with the whole
  // constant requires all of them, where a test for nonzero would accept one.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_FALSE(IsWindowVisible(window));

  form->Show();
  EXPECT_TRUE(IsWindowVisible(window));
}

// A form opens at the stored size scaled to the DPI that its window is shown at, as Windows
// documents it for each awareness: an unaware window at 96 (Windows stretches it), a system-aware
// one at the system DPI, a per-monitor one (as the program's) at its monitor's. The last two differ
// where a monitor's scale is not the one of the sign-in: a second monitor, or a scale changed since.
// Wine gives every monitor the system DPI.
TEST(FormWindow, FirstClientSizeIsTheStoredSizeAtTheDpiItIsShownAt) {
  enum class Expected { Dpi96, SystemDpi, MonitorDpi };
  struct Case {
    const char* awareness;
    DPI_AWARENESS_CONTEXT context;
    Expected expected;
  };
  const Case cases[] = {
      {"unaware", DPI_AWARENESS_CONTEXT_UNAWARE, Expected::Dpi96},
      {"system aware", DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, Expected::SystemDpi},
      {"per monitor", DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, Expected::MonitorDpi},
  };
  int systemDpi = 0;
  {
    ThreadDpiAwareness systemAware(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
    if (!systemAware.applied()) GTEST_SKIP() << "windows of each DPI awareness need Windows 10 1607";
    systemDpi = screenDpi();
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.awareness);
    ThreadDpiAwareness awareness(c.context);
    ASSERT_TRUE(awareness.applied());
    auto form = std::make_unique<TTestForm>(nullptr);  // stored 382 x 127 at 96 DPI
    int dpi = c.expected == Expected::Dpi96       ? 96
              : c.expected == Expected::SystemDpi ? systemDpi
                                                  : monitorDpi(form->Handle());
    ASSERT_NE(dpi, 0) << "no GetDpiForMonitor";
    EXPECT_EQ(form->Dpi(), dpi);
    expectClientSize(*form, MulDiv(382, dpi, 96), MulDiv(127, dpi, 96));
    EXPECT_EQ(fontOf(*form).lfHeight, MulDiv(-11, dpi, 96));

    auto scaled = std::make_unique<TScaledForm>(nullptr);  // stored at 120 DPI
    expectClientSize(*scaled, MulDiv(300, dpi, 120), MulDiv(150, dpi, 120));
  }
}

TEST(FormWindow, FollowsTheDpiOfItsMonitor) {
  auto form = std::make_unique<TTestForm>(nullptr);
  HWND window = form->Handle();

  // The position of this rectangle is to be used but not its size: the client area must come out
  // as 573 x 191, scaled from the stored size.
  RECT suggested{40, 50, 40 + 700, 50 + 300};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(form->Dpi(), 144);
  expectClientSize(*form, 573, 191);
  EXPECT_EQ(windowRect(window).left, 40);
  EXPECT_EQ(windowRect(window).top, 50);
  EXPECT_EQ(fontOf(*form).lfHeight, -17);  // -11 at 96 DPI, rounded as MulDiv does

  // Going back must not keep the pixel gained by rounding up: 191 * 96 / 144 is 127.3, which gives
  // 127 again.
  RECT back{60, 70, 60 + 300, 70 + 100};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
  expectClientSize(*form, 382, 127);
  EXPECT_EQ(windowRect(window).left, 60);
  EXPECT_EQ(fontOf(*form).lfHeight, -11);
}

TEST(FormWindow, AResizedWindowKeepsItsProportionsAcrossDpiChanges) {
  auto form = std::make_unique<TTestForm>(nullptr);
  HWND window = form->Handle();
  RECT client{};
  // The frame's thickness is the outer size minus the client size, so adding the wanted change of
  // the client area to the outer size gives the right window. With a client width of 382 and an
  // outer width of 398, 398 + 400 - 382 is 416, which leaves 400 inside.
  GetClientRect(window, &client);
  RECT outer = windowRect(window);
  // As a user drags the frame: the client area becomes 400 x 200.
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 400 - client.right,
               outer.bottom - outer.top + 200 - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  expectClientSize(*form, 400, 200);

  // Relative to the current DPI, so the test works on a screen of any scale. From 96 to 144, the
  // 400 x 200 area becomes 600 x 300, not the stored size scaled again.
  int from = form->Dpi(), to = from * 3 / 2;
  RECT suggested{0, 0, 500, 300};
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
  expectClientSize(*form, MulDiv(400, to, from), MulDiv(200, to, from));
}

// Every title write makes the system redraw the title bar and the taskbar button and tell
// accessibility clients the name changed: a text the window already shows must not be written.
TEST(FormWindow, SetCaptionWritesTheTitleOnlyWhenItChanges) {
  auto form = std::make_unique<TTestForm>(nullptr);
  HWND window = form->Handle();
  const std::wstring reading57 = L"GPU \uD604\uC7AC\uC628\uB3C4 = 57\n";
  const std::wstring reading58 = L"GPU \uD604\uC7AC\uC628\uB3C4 = 58\n";
  // Counting starts here, so title writes made while the form was built do not matter.
  int before = form->setTextMessages;

  form->SetCaption(reading57);
  form->SetCaption(reading57);
  EXPECT_EQ(form->setTextMessages, before + 1) << "the same caption twice";
  EXPECT_EQ(automation::windowText(window), reading57) << "kept as is, with its line feed";
  EXPECT_EQ(form->Caption().str(), reading57);

  form->SetCaption(reading58);
  EXPECT_EQ(form->setTextMessages, before + 2) << "a different caption";
  EXPECT_EQ(automation::windowText(window), reading58);

  // Someone else writes the title; the form's own copy still says 58.
  SetWindowTextW(window, L"Changed elsewhere");
  // The form's own copy already equals this text. Comparing with that copy would skip the write
  // and leave the foreign title in place, so the window's text must decide.
  form->SetCaption(reading58);
  EXPECT_EQ(automation::windowText(window), reading58) << "the next assignment puts the title right";
  // SetWindowTextW also reaches the form as WM_SETTEXT: two earlier writes, one from outside and
  // one repair make four.
  EXPECT_EQ(form->setTextMessages, before + 4) << "the outside write and the one that restored the title";
}

// Counts the reads of its title that reach its window procedure (WM_GETTEXT).
class TTitleReadCountingForm : public TTestForm {
 public:
  using TTestForm::TTestForm;
  int getTextMessages = 0;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_GETTEXT) ++getTextMessages;
    return TTestForm::HandleMessage(message, wParam, lParam);
  }
};

// The caption is set on every tick: the form knows its title from the WM_SETTEXT messages, its
// own writes and everyone else's, and asks the window only before the first of them.
TEST(FormWindow, SetCaptionKnowsTheTitleWithoutReadingItBack) {
  auto form = std::make_unique<TTitleReadCountingForm>(nullptr);
  HWND window = form->Handle();
  const std::wstring reading57 = L"GPU \uD604\uC7AC\uC628\uB3C4 = 57\n";
  const std::wstring reading58 = L"GPU \uD604\uC7AC\uC628\uB3C4 = 58\n";
  const int writesBefore = form->setTextMessages;

  form->SetCaption(L"It's a test");  // what the window was created with
  EXPECT_EQ(form->getTextMessages, 1) << "no WM_SETTEXT has told the title yet";
  for (const std::wstring* caption : {&reading57, &reading57, &reading58, &reading58, &reading58})
    form->SetCaption(*caption);
  EXPECT_EQ(form->getTextMessages, 1) << "read again after WM_SETTEXT told it";
  EXPECT_EQ(form->setTextMessages, writesBefore + 2);
  EXPECT_EQ(form->Caption().str(), reading58);
  EXPECT_EQ(form->getTextMessages, 1) << "Caption() read it";

  // Another thread writes the title, as another program does: by WM_SETTEXT, which this thread
  // handles while it waits for messages.
  std::atomic<bool> written{false};
  std::thread elsewhere([&] {
    SetWindowTextW(window, L"Changed elsewhere");
    written = true;
  });
  bool returned = pumpMessagesUntil([&] { return written.load(); });
  elsewhere.join();
  ASSERT_TRUE(returned);
  form->SetCaption(reading58);
  EXPECT_EQ(form->getTextMessages, 1);
  EXPECT_EQ(form->setTextMessages, writesBefore + 4) << "the outside write and the one that put the title right";
  EXPECT_EQ(automation::windowText(window), reading58);
}

// The comparison with the window's text at its edges: texts that share a beginning, empty texts,
// and texts longer than a title usually is.
TEST(FormWindow, SetCaptionComparesTheWholeTextTheWindowShows) {
  // The two texts share their first 299 characters, so a comparison that cut the window's text
  // short would take them for equal.
  const std::wstring longText(300, L'x'), longTextOtherEnd = std::wstring(299, L'x') + L'y';
  struct Case {
    const char* what;
    std::wstring shown, assigned;
    int writes;
  };
  const Case cases[] = {
      {"equal", L"GPU = 57\n", L"GPU = 57\n", 0},
      {"the window shows more", L"GPU = 57\n", L"GPU = 57", 1},
      {"the window shows less", L"GPU = 5", L"GPU = 57", 1},
      {"both empty", L"", L"", 0},
      {"emptied", L"GPU = 57", L"", 1},
      {"long and equal", longText, longText, 0},
      {"long, differing in the last character", longText, longTextOtherEnd, 1},
  };
  auto form = std::make_unique<TTestForm>(nullptr);
  HWND window = form->Handle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetWindowTextW(window, c.shown.c_str());
    // Read after SetWindowTextW, whose own WM_SETTEXT must not count as a write by SetCaption.
    int before = form->setTextMessages;
    // The form still remembers the caption of the previous case. In "both empty" that is "GPU =
    // 57", yet no write is expected, because the window already shows the empty text.
    form->SetCaption(c.assigned);
    EXPECT_EQ(form->setTextMessages - before, c.writes);
    EXPECT_EQ(automation::windowText(window), c.assigned);
  }
}

// The form's window subclassed as an add-on or another program's hook DLL would: its procedure
// gets each message first, and passes it on to the form's, or not.
class TitleSubclass {
 public:
  explicit TitleSubclass(HWND window) : window_(window) {
    current_ = this;
    formProcedure_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProcedure)));
  }
  ~TitleSubclass() {
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(formProcedure_));
    current_ = nullptr;
  }
  TitleSubclass(const TitleSubclass&) = delete;
  TitleSubclass& operator=(const TitleSubclass&) = delete;

  bool refuseNextWrite = false;  // the next WM_SETTEXT returns FALSE, and the form never gets it

 private:
  static LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) noexcept {
    TitleSubclass& self = *current_;
    if (message == WM_SETTEXT && self.refuseNextWrite) {
      self.refuseNextWrite = false;
      return FALSE;
    }
    return CallWindowProcW(self.formProcedure_, window, message, wParam, lParam);
  }

  static inline TitleSubclass* current_ = nullptr;
  HWND window_;
  WNDPROC formProcedure_ = nullptr;
};

// A hook that the default handling of WM_SETTEXT calls (an accessibility tool's, in the process,
// told that the name changed) and that writes the title itself, once. It stands in the exe's
// import of DefWindowProcW, through which the component layer, linked into this exe, calls it.
class HookInDefaultTitleWrite {
 public:
  HookInDefaultTitleWrite(HWND window, std::wstring title) {
    window_ = window;
    title_ = std::move(title);
    original_ = &DefWindowProcW;  // what the import holds now: the system's
    slot_ = importSlot(reinterpret_cast<void*>(original_));
    if (slot_) replaceSlot(reinterpret_cast<void*>(&Hooked));
  }
  ~HookInDefaultTitleWrite() {
    if (slot_) replaceSlot(reinterpret_cast<void*>(original_));
  }
  HookInDefaultTitleWrite(const HookInDefaultTitleWrite&) = delete;
  HookInDefaultTitleWrite& operator=(const HookInDefaultTitleWrite&) = delete;

  bool installed() const noexcept { return slot_ != nullptr; }
  bool wrote() const noexcept { return wrote_; }

 private:
  // The exe's import address table entry that holds function.
  static void** importSlot(void* function) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; imports.VirtualAddress && dll->Name; ++dll) {
      for (auto* slot = reinterpret_cast<void**>(base + dll->FirstThunk); *slot; ++slot)
        if (*slot == function) return slot;
    }
    return nullptr;
  }
  void replaceSlot(void* function) {
    DWORD was = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &was);
    *slot_ = function;
    VirtualProtect(slot_, sizeof *slot_, was, &was);
  }
  static LRESULT WINAPI Hooked(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = original_(window, message, wParam, lParam);  // a call by name would come back here
    if (message == WM_SETTEXT && window == window_ && !wrote_) {
      wrote_ = true;
      SetWindowTextW(window, title_.c_str());
    }
    return result;
  }

  static inline decltype(&DefWindowProcW) original_ = nullptr;
  static inline HWND window_ = nullptr;
  static inline std::wstring title_;
  static inline bool wrote_ = false;
  void** slot_ = nullptr;
};

// A stale title is what the form's knowledge of its title must never cause: a write the window
// refused leaves the title as it was, and the next SetCaption, as the next tick, writes it.
TEST(FormWindow, ATitleWriteTheWindowRefusedIsMadeAgainByTheNextSetCaption) {
  auto form = std::make_unique<TTestForm>(nullptr);
  HWND window = form->Handle();
  form->SetCaption(L"GPU = 56");
  TitleSubclass subclass(window);
  subclass.refuseNextWrite = true;

  form->SetCaption(L"GPU = 57");
  ASSERT_FALSE(subclass.refuseNextWrite);
  EXPECT_EQ(automation::windowText(window), L"GPU = 56") << "the subclass did not refuse";
  form->SetCaption(L"GPU = 57");
  EXPECT_EQ(automation::windowText(window), L"GPU = 57") << "the refused text was taken as shown";
}

// A title written during the default handling of another write is the newer one, and the one the
// window shows: the form must keep that one, or that title stays while the reading does not change.
TEST(FormWindow, ATitleWrittenWhileAnotherIsBeingWrittenIsTheOneItKnows) {
  auto form = std::make_unique<TTestForm>(nullptr);
  HWND window = form->Handle();
  HookInDefaultTitleWrite hook(window, L"Written by a hook");
  ASSERT_TRUE(hook.installed()) << "this exe does not import DefWindowProcW";

  form->SetCaption(L"GPU = 57");
  ASSERT_TRUE(hook.wrote());
  EXPECT_EQ(automation::windowText(window), L"Written by a hook");
  EXPECT_EQ(form->Caption().str(), L"Written by a hook");
  form->SetCaption(L"GPU = 57");
  EXPECT_EQ(automation::windowText(window), L"GPU = 57") << "the form took the outer write for the one shown";
}

TEST(FormWindow, PaintsItsClientAreaInItsColour) {
  auto btnFace = std::make_unique<TTestForm>(nullptr);
  // The button face colour is a system setting, so it is compared with the current value and not
  // with a constant.
  EXPECT_EQ(erasedColour(btnFace->Handle()), GetSysColor(COLOR_BTNFACE));
  auto red = std::make_unique<TScaledForm>(nullptr);  // Color = 255
  // A COLORREF keeps red in its lowest byte, so a stored 255 is pure red.
  EXPECT_EQ(erasedColour(red->Handle()), RGB(255, 0, 0));
}

TEST(FormWindow, CreatesItsFontFromTheDescriptionAtTheWindowsDpi) {
  auto form = std::make_unique<TScaledForm>(nullptr);
  LOGFONTW font = fontOf(*form);
  // The stored height belongs to 120 DPI: on a 96 DPI screen, -15 becomes -12.
  EXPECT_EQ(font.lfHeight, MulDiv(-15, screenDpi(), 120));
  EXPECT_EQ(std::wstring(font.lfFaceName), L"Courier New");
  EXPECT_EQ(font.lfWeight, FW_BOLD);
  EXPECT_TRUE(font.lfItalic);
  EXPECT_FALSE(font.lfUnderline);
  EXPECT_EQ(font.lfCharSet, HANGEUL_CHARSET);  // stored as 129
  EXPECT_EQ(form->Caption().str(), L"Scaled\n");
}

TEST(FormWindow, ClosingAFormThatIsNotTheMainFormHidesIt) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->Show();
  // The default handling of WM_CLOSE destroys the window. Here the window must survive and only be
  // hidden, so the form can be shown again.
  SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(form->Handle()));
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  MSG quit;
  // The filter lets only WM_QUIT through: closing a secondary form must not end the program.
  // PM_REMOVE takes out a quit message that was posted by mistake, so later message loops do not
  // see it.
  EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(FormWindow, AWindowDestroyedFromOutsideIsReleasedOnce) {
  auto form = std::make_unique<TTestForm>(nullptr);
  HWND window = form->Handle();
  // DestroyWindow sends its messages before it returns, so the form has already dropped its handle
  // when the checks run.
  DestroyWindow(window);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(form->Handle(), nullptr);
  // With no window left to ask, the caption has to come from the form's own copy.
  EXPECT_EQ(form->Caption().str(), L"It's a test");
  // Runs the destructor with a null handle; it must not try to destroy the window again.
  form.reset();
}

TEST(FormWindow, ItsCaptionOnceTheWindowIsGoneIsTheLastTitle) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->SetCaption(L"GPU = 57");
  DestroyWindow(form->Handle());
  EXPECT_EQ(form->Caption().str(), L"GPU = 57");
  form->SetCaption(L"GPU = 58");
  EXPECT_EQ(form->Caption().str(), L"GPU = 58");
}

// Forwards every message to the test form's handling, but fails at WM_APP.
class TFailingMessageForm : public TTestForm {
 public:
  using TTestForm::TTestForm;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Windows leaves WM_APP to applications, so creating and showing the form does not run into
    // this failure; only the test's own message does.
    if (message == WM_APP) throw Exception(L"Could not handle WM_APP");
    return TTestForm::HandleMessage(message, wParam, lParam);
  }
};

TEST(FormWindow, AnExceptionWhileHandlingAMessageIsReportedAndGoesNoFurther) {
  // Must exist before the message is sent: the error box holds up SendMessageW until somebody
  // answers it.
  automation::MessageBoxAnswerer answerer;
  auto form = std::make_unique<TFailingMessageForm>(nullptr);
  // The exception has to end inside the form's message handling, because it must not travel
  // through the system's frames. The sender just gets 0.
  EXPECT_EQ(SendMessageW(form->Handle(), WM_APP, 0, 0), 0);

  std::vector<automation::MessageBoxInfo> boxes = answerer.answered(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Could not handle WM_APP");
  EXPECT_TRUE(boxes[0].hasIcon);
  form->SetCaption(L"Still working");
  EXPECT_EQ(automation::windowText(form->Handle()), L"Still working");
}

TEST(Components, AnOwnerDestroysWhatItOwnsAndAComponentLeavesItsOwner) {
  struct Counted : TComponent {
    Counted(TComponent* owner, int& destroyed) : TComponent(owner), destroyed_(destroyed) {}
    ~Counted() override { ++destroyed_; }
    int& destroyed_;
  };
  // Declared outside the block, since the components write to it through a reference while their
  // owner is being destroyed.
  int destroyed = 0;
  {
    TComponent owner(nullptr);
    auto* first = new Counted(&owner, destroyed);
    auto* second = new Counted(&owner, destroyed);
    second->SetName(L"Second");
    // Owned by second, so the count of owner stays at 2.
    new Counted(second, destroyed);
    EXPECT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.FindComponent(L"Second"), second);

    // Deleting a component must take it off its owner's list; otherwise the owner would later
    // delete it a second time.
    delete first;
    EXPECT_EQ(destroyed, 1);
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), second);
  }
  // One deleted by hand, then second with the owner, and with second the component that it owns.
  EXPECT_EQ(destroyed, 3);
}

// Handlers' objects that note which method was called, on which object, with which sender.
struct Listener : TObject {
  TObject* clicked = nullptr;
  TObject* changed = nullptr;
  void Click(TObject* Sender) { clicked = Sender; }
  void Change(TObject* Sender) { changed = Sender; }
};

TEST(NotifyEvent, IsNullUntilBoundThenCallsThatMethodOfThatObject) {
  TNotifyEvent none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none, nullptr);

  Listener first, second;
  TObject sender;
  // The method is fixed at compile time as a template argument, while the object is given at run
  // time.
  const TNotifyEvent click = TNotifyEvent::Bind<&Listener::Click>(&first);
  EXPECT_TRUE(click);
  EXPECT_NE(click, nullptr);
  TNotifyEvent copy = click;
  copy(&sender);
  EXPECT_EQ(first.clicked, &sender);
  EXPECT_EQ(first.changed, nullptr);
  EXPECT_EQ(second.clicked, nullptr);

  // Equality needs both the same object and the same method; the checks below change one of them
  // at a time.
  EXPECT_EQ(copy, click);
  EXPECT_EQ(click, TNotifyEvent::Bind<&Listener::Click>(&first));
  EXPECT_NE(click, TNotifyEvent::Bind<&Listener::Click>(&second)) << "another object";
  EXPECT_NE(click, TNotifyEvent::Bind<&Listener::Change>(&first)) << "another method";
  copy = nullptr;
  EXPECT_EQ(copy, none);
}

}  // namespace
