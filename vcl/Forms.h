#pragma once
// Forms and the application object.
//
// A form is built from its stored form description: the text kept beside its unit (Unit2.dfm next
// to Unit2.cpp), compiled into the exe as an RCDATA resource named after the form class in capitals
// ("TFORM2"). The TForm constructor reads it before the derived constructor's body runs: it sets the
// form's properties, creates the components the description names, stores each in the form's field
// of that name and binds events to handlers by name. The derived class lists its fields and
// handlers in a FormClass.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"
#include "vcl/Win32Handles.h"

class TForm;

// What a form class tells the loader: its name, and its component fields and event handlers by name.
class FormClass {
 public:
  using FieldSetter = std::function<void(TForm& form, TComponent& component)>;
  using HandlerBinder = std::function<TNotifyEvent(TForm& form)>;

  explicit FormClass(std::wstring className) : className_(std::move(className)) {}

  // .field(L"Timer1", &TForm2::Timer1): the loader stores the component named Timer1 there.
  template <class Form, class Component>
  FormClass& field(std::wstring name, Component* Form::*member) {
    fields_.emplace_back(std::move(name), [member, name](TForm& form, TComponent& component) {
      auto* typed = dynamic_cast<Component*>(&component);
      if (!typed) throw Exception(UnicodeString(L"Component " + name + L" has the wrong class for its field"));
      static_cast<Form&>(form).*member = typed;
    });
    return *this;
  }

  // .handler(L"Timer1Timer", &TForm2::Timer1Timer): "OnTimer = Timer1Timer" binds to that method.
  template <class Form>
  FormClass& handler(std::wstring name, void (Form::*method)(TObject*)) {
    handlers_.emplace_back(std::move(name), [method](TForm& form) -> TNotifyEvent {
      Form* self = static_cast<Form*>(&form);
      return [self, method](TObject* sender) { (self->*method)(sender); };
    });
    return *this;
  }

  const std::wstring& className() const noexcept { return className_; }
  const FieldSetter* findField(const std::wstring& name) const;
  const HandlerBinder* findHandler(const std::wstring& name) const;

 private:
  std::wstring className_;
  std::vector<std::pair<std::wstring, FieldSetter>> fields_;
  std::vector<std::pair<std::wstring, HandlerBinder>> handlers_;
};

using TColor = int;
constexpr TColor clSystemColor = static_cast<int>(0xFF000000);
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;

class TFont {
 public:
  UnicodeString Name = L"Tahoma";
  int Height = -11;  // negative: character height in pixels at PixelsPerInch
  int Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
};

class TForm : public TComponent {
 public:
  // Loads the stored description of formClass; raises Exception if it is missing or malformed, or
  // names a class, property, field or handler that does not exist. The window is created hidden.
  TForm(TComponent* Owner, const FormClass& formClass);
  ~TForm() override;

  HWND Handle() const noexcept { return window_.get(); }
  UnicodeString Caption() const;
  void SetCaption(const UnicodeString& caption);
  int ClientWidth() const;
  int ClientHeight() const;
  TColor Color() const noexcept { return color_; }
  const TFont& Font() const noexcept { return font_; }
  int PixelsPerInch() const noexcept { return pixelsPerInch_; }
  int TextHeight() const noexcept { return textHeight_; }
  int Left() const noexcept { return left_; }  // as stored; the system places the window
  int Top() const noexcept { return top_; }

  void Show();
  void Close();

 protected:
  void SetStoredProperty(const std::wstring& name, const PropertyValue& value) override;
  // The window procedure forwards here; unhandled messages go to DefWindowProc.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  void CreateWindowForForm();
  void ApplyDpi(int dpi);

  const FormClass& formClass_;
  UniqueWindow window_;
  UniqueFont fontHandle_;
  UnicodeString caption_;
  int designClientWidth_ = 0, designClientHeight_ = 0;
  int left_ = 0, top_ = 0;
  TColor color_ = clBtnFace;
  TFont font_;
  int pixelsPerInch_ = 96, textHeight_ = 0;
  int dpi_ = 96;
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  // True: the main form owns the taskbar button. Read when the main form is created.
  bool MainFormOnTaskBar = false;

  // Creates a form owned by the application and stores it in reference; the first form created
  // becomes the main form. Raises whatever the form's constructor raises (reference stays null).
  template <class Form>
  void CreateForm(Form*& reference) {
    Form* form = new Form(this);
    reference = form;
    if (!mainForm_) mainForm_ = form;
  }

  // Shows the main form and dispatches messages until it is closed.
  void Run();
  // A modal box with the error icon, the application's title and the exception's message.
  void ShowException(const Exception* E);
  // For catch blocks at Win32 callback boundaries: reports the exception being handled.
  void HandleException(TObject* Sender) noexcept;

  TForm* MainForm() const noexcept { return mainForm_; }
  const UnicodeString& Title() const noexcept { return title_; }
  void Terminate();

 private:
  friend class TForm;
  void FormDestroyed(TForm* form) noexcept;

  TForm* mainForm_ = nullptr;
  UnicodeString title_;
};

extern TApplication* Application;
