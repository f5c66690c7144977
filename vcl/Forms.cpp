#include "vcl/Forms.h"

#include <algorithm>
#include <cwchar>

#include "vcl/FormDescription.h"
#include "vcl/FormLoader.h"
#include "vcl/OptionalApi.h"
#include "vcl/SystemLibrary.h"
#include "vcl/Win32Check.h"

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW;

struct NamedValue {
  const wchar_t* name;
  int value;
};

const NamedValue kColors[] = {
    {L"clBtnFace", clBtnFace}, {L"clWindow", clWindow}, {L"clWindowText", clWindowText},
    {L"clBlack", clBlack},     {L"clWhite", clWhite},
};

const NamedValue kCharsets[] = {
    {L"ANSI_CHARSET", ANSI_CHARSET},         {L"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {L"SYMBOL_CHARSET", SYMBOL_CHARSET},     {L"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
    {L"HANGEUL_CHARSET", HANGEUL_CHARSET},   {L"GB2312_CHARSET", GB2312_CHARSET},
    {L"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET}, {L"OEM_CHARSET", OEM_CHARSET},
    {L"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},   {L"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
    {L"GREEK_CHARSET", GREEK_CHARSET},       {L"TURKISH_CHARSET", TURKISH_CHARSET},
    {L"BALTIC_CHARSET", BALTIC_CHARSET},
};

// An identifier from the table, or an integer as written.
template <size_t N>
int namedOrInteger(const PropertyValue& value, const NamedValue (&table)[N]) {
  if (value.kind == PropertyValue::Kind::Integer) return value.integer;
  const std::wstring& name = value.AsIdentifier();
  for (const NamedValue& entry : table)
    if (name == entry.name) return entry.value;
  throw Exception(UnicodeString(L"unknown value " + name));
}

int integerAboveZero(const PropertyValue& value) {
  int number = value.AsInteger();
  if (number <= 0) throw Exception(L"needs a value above 0");
  return number;
}

int screenDpi() {
  UniqueScreenDc screen(GetDC(nullptr));
  int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : 96;
}

// The DPI the window is shown at: its monitor's, where this Windows can tell, else the system's.
// A per-monitor window gets no WM_DPICHANGED for the monitor it opens on, so it has to ask.
int windowDpi(HWND window) {
  if (auto getDpiForWindow = optionalapi::getDpiForWindow()) {  // Windows 10 1607
    if (UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
  }
  UniqueModule shcore(loadFromSystemDirectory("shcore.dll"));
  if (auto getDpiForMonitor = optionalapi::getDpiForMonitor(shcore.get())) {  // Windows 8.1
    UINT dpiX = 0, dpiY = 0;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (SUCCEEDED(getDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiY > 0)
      return static_cast<int>(dpiY);
  }
  return screenDpi();
}

void copyWindowText(HWND window, std::wstring& text) {
  int length = GetWindowTextLengthW(window);
  text.resize(static_cast<size_t>(length) + 1);
  int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
}

// Without this, Windows leaves the title bar of a per-monitor (v1) window at the size of the
// system DPI on every monitor. It takes effect only when called from WM_NCCREATE.
void enableNonClientDpiScaling(HWND window) noexcept {
  if (auto enable = optionalapi::enableNonClientDpiScaling()) enable(window);  // Windows 10 1607
}

// The form's window class: the exe's own icon (MAINICON) on the title bar and taskbar button, where
// it has one, and no background brush (WM_ERASEBKGND paints the form's Color).
WNDCLASSEXW formWindowClassLook() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW look{};
  look.style = CS_HREDRAW | CS_VREDRAW;
  look.hIcon = LoadIconW(instance, L"MAINICON");
  if (!look.hIcon) look.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  look.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
  look.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  look.hbrBackground = nullptr;
  return look;
}

}  // namespace

const FormClass::FieldCheck* FormClass::findField(const std::wstring& name) const {
  auto found = std::find_if(fields_.begin(), fields_.end(), [&](const auto& entry) { return entry.first == name; });
  return found == fields_.end() ? nullptr : &found->second;
}

const FormClass::HandlerBinder* FormClass::findHandler(const std::wstring& name) const {
  auto found = std::find_if(handlers_.begin(), handlers_.end(), [&](const auto& entry) { return entry.first == name; });
  return found == handlers_.end() ? nullptr : &found->second;
}

TForm::TForm(TComponent* Owner, const FormClass& formClass) : TWindowedComponent(Owner), formClass_(formClass) {
  FormLoader::Load(*this, formClass);
  CreateWindowForForm();
}

void TForm::RaiseNoStoredComponent(const wchar_t* name) const {
  throw Exception(UnicodeString(formClass_.className() + L": its description makes no component " + name +
                                L" of the field's class"));
}

TForm::~TForm() {
  DestroyComponents();               // their handlers refer to this form
  Application->FormDestroyed(this);  // first: the main form's window going away would end Run
  DestroyHandle();
}

void TForm::SetStoredProperty(const std::wstring& name, const PropertyValue& value) {
  if (name == L"Caption") {
    caption_ = value.AsString();
  } else if (name == L"ClientWidth") {
    designClientWidth_ = integerAboveZero(value);
  } else if (name == L"ClientHeight") {
    designClientHeight_ = integerAboveZero(value);
  } else if (name == L"Left") {
    left_ = value.AsInteger();
  } else if (name == L"Top") {
    top_ = value.AsInteger();
  } else if (name == L"Color") {
    color_ = namedOrInteger(value, kColors);
  } else if (name == L"Font.Name") {
    font_.Name = value.AsString();
  } else if (name == L"Font.Height") {
    font_.Height = value.AsInteger();
  } else if (name == L"Font.Charset") {
    font_.Charset = namedOrInteger(value, kCharsets);
  } else if (name == L"Font.Color") {
    font_.Color = namedOrInteger(value, kColors);
  } else if (name == L"Font.Style") {
    bool bold = false, italic = false, underline = false, strikeOut = false;
    for (const std::wstring& element : value.AsSet()) {
      if (element == L"fsBold") bold = true;
      else if (element == L"fsItalic") italic = true;
      else if (element == L"fsUnderline") underline = true;
      else if (element == L"fsStrikeOut") strikeOut = true;
      else throw Exception(UnicodeString(L"unknown font style " + element));
    }
    font_.Bold = bold;
    font_.Italic = italic;
    font_.Underline = underline;
    font_.StrikeOut = strikeOut;
  } else if (name == L"PixelsPerInch") {
    pixelsPerInch_ = integerAboveZero(value);
  } else if (name == L"TextHeight") {
    textHeight_ = value.AsInteger();
  } else {
    TComponent::SetStoredProperty(name, value);
  }
}

int TForm::Scaled(int designSize, int dpi) const noexcept { return MulDiv(designSize, dpi, pixelsPerInch_); }

void TForm::CreateWindowForForm() {
  const std::wstring& className = formClass_.className();
  RegisterWindowClass(className.c_str(), formWindowClassLook());
  dpi_ = screenDpi();  // the system's, until the window can tell its own
  fontHandle_ = FontAt(dpi_);
  if ((color_ & clSystemColor) != clSystemColor) {
    ownBrush_ = UniqueBrush(CreateSolidBrush(static_cast<COLORREF>(color_)));
    if (!ownBrush_) throw Exception(L"Cannot create the form's background brush");
  }

  bool sizeStored = designClientWidth_ > 0 && designClientHeight_ > 0;
  int width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  if (sizeStored) {
    // A first guess from the frame metrics; SetClientSize then measures and corrects it.
    RECT outer{0, 0, Scaled(designClientWidth_, dpi_), Scaled(designClientHeight_, dpi_)};
    AdjustWindowRectEx(&outer, kFormStyle, FALSE, 0);
    width = outer.right - outer.left;
    height = outer.bottom - outer.top;
  }
  // Hidden (no WS_VISIBLE) until Show or Application->Run; the system picks the position.
  CreateHandle(0, className.c_str(), caption_.c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr);
  // Only the window can tell the DPI of the monitor it opened on. (Should the font fail, the
  // window goes with the base, no longer forwarding its last messages to a form half gone.)
  if (int dpi = windowDpi(Handle()); dpi != dpi_) {
    fontHandle_ = FontAt(dpi);
    dpi_ = dpi;
  }
  if (sizeStored) SetClientSize(Scaled(designClientWidth_, dpi_), Scaled(designClientHeight_, dpi_));
}

UniqueFont TForm::FontAt(int dpi) const {
  LOGFONTW description{};
  description.lfHeight = MulDiv(font_.Height, dpi, pixelsPerInch_);
  description.lfWeight = font_.Bold ? FW_BOLD : FW_NORMAL;
  description.lfItalic = font_.Italic;
  description.lfUnderline = font_.Underline;
  description.lfStrikeOut = font_.StrikeOut;
  description.lfCharSet = static_cast<BYTE>(font_.Charset);
  description.lfOutPrecision = OUT_DEFAULT_PRECIS;
  description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  description.lfQuality = DEFAULT_QUALITY;
  description.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  wcsncpy(description.lfFaceName, font_.Name.c_str(), LF_FACESIZE - 1);
  UniqueFont font(CreateFontIndirectW(&description));
  if (!font) throw Exception(UnicodeString(L"Cannot create the font " + font_.Name.str()));
  return font;
}

HBRUSH TForm::BackgroundBrush() const noexcept {
  if (ownBrush_) return ownBrush_.get();
  return GetSysColorBrush(color_ & 0xFF);
}

// Sets the outer size so that the client area comes out exactly as asked, whatever the frame:
// measure, then grow or shrink the window by the difference.
void TForm::SetClientSize(int width, int height) {
  HWND window = Handle();
  for (int attempt = 0; attempt < 3 && window; ++attempt) {
    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    int dx = width - client.right, dy = height - client.bottom;
    if (dx == 0 && dy == 0) return;
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + dx, outer.bottom - outer.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The window moved to a monitor of another DPI. A client area still at its stored size takes the
// stored size at the new DPI (exact, however often it moves); one the user resized is scaled.
void TForm::ApplyDpi(int dpi, const RECT* suggested) {
  HWND window = Handle();
  if (dpi <= 0 || dpi == dpi_ || !window) return;
  RECT client{};
  GetClientRect(window, &client);
  auto sizeAtNewDpi = [&](int current, int design) {
    if (design > 0 && current == Scaled(design, dpi_)) return Scaled(design, dpi);
    return MulDiv(current, dpi, dpi_);
  };
  int width = sizeAtNewDpi(client.right, designClientWidth_), height = sizeAtNewDpi(client.bottom, designClientHeight_);
  // The font first: should it fail, the form stays whole at its old DPI, as it was.
  fontHandle_ = FontAt(dpi);
  dpi_ = dpi;
  if (suggested)
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (!IsIconic(window) && !IsZoomed(window)) SetClientSize(width, height);
}

UnicodeString TForm::Caption() const {
  HWND window = Handle();
  if (!window) return caption_;
  if (windowTextKnown_) return windowText_;
  std::wstring text;
  copyWindowText(window, text);
  return text;
}

void TForm::SetCaption(const UnicodeString& caption) {
  HWND window = Handle();
  if (!window) {
    caption_ = caption;
    return;
  }
  if (!windowTextKnown_) ReadBackTitle();
  if (windowText_ != caption.str()) SetWindowTextW(window, caption.c_str());
}

// Only where no WM_SETTEXT has told the text: from then on the messages keep it.
void TForm::ReadBackTitle() {
  copyWindowText(Handle(), windowText_);
  windowTextKnown_ = true;
}

int TForm::ClientWidth() const {
  HWND window = Handle();
  if (!window) return designClientWidth_;
  RECT client{};
  GetClientRect(window, &client);
  return client.right;
}

int TForm::ClientHeight() const {
  HWND window = Handle();
  if (!window) return designClientHeight_;
  RECT client{};
  GetClientRect(window, &client);
  return client.bottom;
}

void TForm::Show() {
  if (HWND window = Handle()) ShowWindow(window, SW_SHOW);
}

void TForm::Close() {
  if (HWND window = Handle()) ShowWindow(window, SW_HIDE);
  if (Application->MainForm() == this) Application->Terminate();
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = Handle();
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, BackgroundBrush());
      return 1;
    }
    case WM_CLOSE:
      Close();
      return 0;
    case WM_SETTEXT: {
      const unsigned write = ++titleWritesBegun_;
      LRESULT accepted = TWindowedComponent::HandleMessage(message, wParam, lParam);
      // One made while the default handling ran (by a hook it called) is newer: the window shows its text.
      if (write != titleWritesBegun_) return accepted;
      windowTextKnown_ = false;  // until the copy below is whole
      if (accepted) {
        windowText_.assign(lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        windowTextKnown_ = true;
      }
      return accepted;
    }
    case WM_DESTROY:
      if (windowTextKnown_) caption_ = windowText_;  // the title it had, once the window is gone
      // Destroyed from outside (a deleted form has already left the application).
      if (Application->MainForm() == this) Application->Terminate();
      break;
    case WM_NCCREATE:
      enableNonClientDpiScaling(window);
      break;
    case WM_DPICHANGED:
      ApplyDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    default:
      break;
  }
  return TWindowedComponent::HandleMessage(message, wParam, lParam);
}
