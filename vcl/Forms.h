#pragma once
// Forms and the application object.
//
// A form is built from its stored form description: the text kept beside its unit (Unit2.dfm next
// to Unit2.cpp), compiled into the exe as an RCDATA resource named after the form class in capitals
// ("TFORM2"). The TForm constructor reads it before the derived constructor runs: it sets the form's
// properties, creates the components the description names and binds their events to the form's
// handlers by name. The derived class lists its component fields and its handlers in a FormClass,
// and its constructor's member initializers take each component from what the base made:
//
//   TTimer* Timer1 = nullptr;
//   TForm2::TForm2(TComponent* Owner)
//       : TForm(Owner, formClass()), Timer1(StoredComponent<TTimer>(L"Timer1")) {}
//
// so nothing is written into the derived form before its members exist.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"
#include "vcl/Win32Handles.h"
#include "vcl/WindowedComponent.h"

class TForm;

// What a form class tells the loader: its name, and its component fields and event handlers by name.
// Forms refer to theirs as long as they live, so a form class keeps its description in a
// NeverDestroyed (vcl/NeverDestroyed.h): forms owned by the application go only when the
// application object, a static, is destroyed at exit.
class FormClass {
 public:
  using FieldCheck = bool (*)(const TComponent& component);  // whether the component fits the field
  using HandlerBinder = TNotifyEvent (*)(TForm& form);

  explicit FormClass(std::wstring className) : className_(std::move(className)) {}

  // .field(L"Timer1", &TForm2::Timer1): the description's component Timer1 is of the field's class.
  template <class Form, class Component>
  FormClass& field(std::wstring name, Component* Form::*) {
    static_assert(std::is_base_of_v<TForm, Form>, "a component field is a member of the form");
    fields_.emplace_back(std::move(name),
                         [](const TComponent& component) { return dynamic_cast<const Component*>(&component) != nullptr; });
    return *this;
  }

  // .handler<&TForm2::Timer1Timer>(L"Timer1Timer"): "OnTimer = Timer1Timer" binds to that method.
  template <auto Method>
  FormClass& handler(std::wstring name) {
    using Form = TNotifyEvent::ClassOf<Method>;
    static_assert(std::is_base_of_v<TForm, Form>, "a form's handler is a method of the form");
    handlers_.emplace_back(std::move(name), [](TForm& form) { return TNotifyEvent::Bind<Method>(static_cast<Form*>(&form)); });
    return *this;
  }

  const std::wstring& className() const noexcept { return className_; }
  // Null if the class has no field or handler of that name.
  const FieldCheck* findField(const std::wstring& name) const;
  const HandlerBinder* findHandler(const std::wstring& name) const;

 private:
  std::wstring className_;
  std::vector<std::pair<std::wstring, FieldCheck>> fields_;
  std::vector<std::pair<std::wstring, HandlerBinder>> handlers_;
};

// A colour: 0x00BBGGRR, or a system colour (clSystemColor | COLOR_xxx) that follows the theme.
using TColor = int;
constexpr TColor clSystemColor = static_cast<int>(0xFF000000);
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

class TFont {
 public:
  UnicodeString Name = L"Tahoma";
  int Height = -11;  // negative: character height in pixels at the form's PixelsPerInch
  int Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
};

// A top-level window: WS_OVERLAPPEDWINDOW, unowned (so it has a taskbar button of its own), of the
// window class named after the form class ("TForm2"), created hidden. Sizes in the description are
// at its PixelsPerInch and scale to the DPI of the monitor the window opens on, and again when the
// window's monitor changes. Its title bar scales with it (per-monitor windows, Windows 10 1607 on).
class TForm : public TWindowedComponent {
 public:
  // Loads the stored description of formClass; raises Exception if it is missing or malformed, or
  // names a class, property, field or handler that does not exist. The window is created hidden.
  TForm(TComponent* Owner, const FormClass& formClass);
  ~TForm() override;

  UnicodeString ClassName() const override { return formClass_.className(); }

  // The window's title; once the window is gone, the last title it is known to have shown (else
  // the stored Caption), and then what SetCaption sets.
  UnicodeString Caption() const;
  // Writes only a text the window does not already show: every write redraws the title bar and the
  // taskbar button and tells accessibility clients the name changed.
  void SetCaption(const UnicodeString& caption);
  // The client area in pixels.
  int ClientWidth() const;
  int ClientHeight() const;
  TColor Color() const noexcept { return color_; }
  const TFont& Font() const noexcept { return font_; }
  HFONT FontHandle() const noexcept { return fontHandle_.get(); }  // Font at the window's DPI
  int Dpi() const noexcept { return dpi_; }                         // the window's current DPI
  int PixelsPerInch() const noexcept { return pixelsPerInch_; }
  int TextHeight() const noexcept { return textHeight_; }
  int Left() const noexcept { return left_; }  // as stored; the system places the window
  int Top() const noexcept { return top_; }

  void Show();
  // Hides the form; closing the main form also ends the application's Run.
  void Close();

 protected:
  // For the derived form's member initializers: the component of that name that the description
  // made. Raises Exception if it made none of that class.
  template <class Component>
  Component* StoredComponent(const wchar_t* name) const {
    if (auto* component = dynamic_cast<Component*>(FindComponent(name))) return component;
    RaiseNoStoredComponent(name);
  }

  void SetStoredProperty(const std::wstring& name, const PropertyValue& value) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  [[noreturn]] void RaiseNoStoredComponent(const wchar_t* name) const;
  void CreateWindowForForm();
  // The form's Font at that DPI. Raises Exception if the system cannot make it.
  UniqueFont FontAt(int dpi) const;
  HBRUSH BackgroundBrush() const noexcept;
  int Scaled(int designSize, int dpi) const noexcept;
  void SetClientSize(int width, int height);
  void ApplyDpi(int dpi, const RECT* suggested);
  void ReadBackTitle();

  const FormClass& formClass_;
  UniqueFont fontHandle_;
  UniqueBrush ownBrush_;  // for a colour that is not a system colour
  UnicodeString caption_;
  // Every change of the window's text, this program's or another's, comes as WM_SETTEXT: the text
  // the last one set is what the window shows, and a tick compares with it instead of asking.
  std::wstring windowText_;
  // Whether windowText_ holds the title: from the first WM_SETTEXT the window accepted, or from
  // ReadBackTitle, which SetCaption calls before the first and after one the default handling failed.
  bool windowTextKnown_ = false;
  unsigned titleWritesBegun_ = 0;  // WM_SETTEXT messages whose handling began: a nested one is newer
  int designClientWidth_ = 0, designClientHeight_ = 0;  // 0: not stored, the system's default size
  int left_ = 0, top_ = 0;
  TColor color_ = clBtnFace;
  TFont font_;
  int pixelsPerInch_ = 96, textHeight_ = 0;
  int dpi_ = 96;
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;  // destroys the forms it owns, with their windows and timers

  UnicodeString ClassName() const override { return L"TApplication"; }

  // Nothing to prepare here; kept so start-up reads as usual.
  void Initialize();
  // Read when the main form is created. True: the main form's window gets WS_EX_APPWINDOW and so
  // owns its taskbar button. False: the window keeps its plain style; being an unowned top-level
  // window it still gets the system's default taskbar button. (There is no hidden application
  // window owning the button, as in the original library.)
  bool MainFormOnTaskBar = false;

  // Creates a form owned by the application and stores it in reference; the first form created
  // becomes the main form. Raises whatever the form's constructor raises (reference stays as it was).
  template <class Form>
  void CreateForm(Form*& reference) {
    Form* form = new Form(this);
    reference = form;
    FormCreated(form);
  }

  // Shows the main form (SW_SHOWDEFAULT: the start-up show state) and dispatches messages until
  // it is closed or its window destroyed. Returns at once if there is no main form.
  void Run();
  // A modal box with the error icon, the application's title and the exception's message.
  void ShowException(const Exception* E);
  // A modal box with the application's title; returns the button pressed. Once the main form is
  // shown, the box belongs to its window (ModalOwner); before, it belongs to no window.
  int ShowModalBox(const UnicodeString& text, UINT type);
  HWND ModalOwner() const noexcept;
  // For catch blocks at Win32 callback boundaries: reports the exception being
  // handled, the one place that words a report. An Exception shows its Message, a std::exception
  // its what(), anything else "An unknown exception was raised".
  void HandleException(TObject* Sender) noexcept;

  TForm* MainForm() const noexcept { return mainForm_; }
  // The program's file name without its extension.
  const UnicodeString& Title() const noexcept { return title_; }
  // Ends Run: posts WM_QUIT to this thread's message loop.
  void Terminate();

 private:
  friend class TForm;
  void FormCreated(TForm* form) noexcept;
  void FormDestroyed(TForm* form) noexcept;

  TForm* mainForm_ = nullptr;
  UnicodeString title_;
  bool running_ = false;
};

extern TApplication* Application;
