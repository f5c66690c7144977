#include <exception>

#include "vcl/Forms.h"

namespace {

UnicodeString exeBaseName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name = fileNamePart(path);
  size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return UnicodeString(name);
}

TApplication theApplication;

}  // namespace

TApplication* Application = &theApplication;

TApplication::TApplication() : TComponent(nullptr), title_(exeBaseName()) {}

TApplication::~TApplication() {
  DestroyComponents();  // here, while this is still a whole TApplication the forms can report to
}

void TApplication::Initialize() {}

void TApplication::FormCreated(TForm* form) noexcept {
  if (mainForm_) return;
  mainForm_ = form;
  HWND window = form->Handle();
  if (MainFormOnTaskBar && window)
    SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_APPWINDOW);
}

void TApplication::FormDestroyed(TForm* form) noexcept {
  if (form != mainForm_) return;
  mainForm_ = nullptr;
  if (running_) Terminate();  // nothing left to run for
}

void TApplication::Run() {
  if (!mainForm_ || !mainForm_->Handle()) return;
  running_ = true;
  ShowWindow(mainForm_->Handle(), SW_SHOWDEFAULT);
  UpdateWindow(mainForm_->Handle());
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  running_ = false;
}

void TApplication::Terminate() { PostQuitMessage(0); }

HWND TApplication::ModalOwner() const noexcept {
  HWND window = mainForm_ ? mainForm_->Handle() : nullptr;
  return window && IsWindowVisible(window) ? window : nullptr;
}

int TApplication::ShowModalBox(const UnicodeString& text, UINT type) {
  // Owned: it stays above the window, has no taskbar button of its own and comes forward with
  // it. Unowned (nothing shown yet): task-modal, so that every window of this thread, also a form
  // not yet shown, is disabled until it is dismissed.
  HWND owner = ModalOwner();
  return MessageBoxW(owner, text.c_str(), title_.c_str(), type | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

void TApplication::ShowException(const Exception* E) {
  if (!E) return;
  ShowModalBox(E->Message, MB_OK | MB_ICONERROR);
}

void TApplication::HandleException(TObject*) noexcept {
  try {
    std::exception_ptr current = std::current_exception();
    if (!current) return;
    try {
      std::rethrow_exception(current);
    } catch (const Exception& e) {
      ShowException(&e);
    } catch (const std::exception& e) {
      Exception report{UnicodeString(e.what())};
      ShowException(&report);
    } catch (...) {
      Exception report{UnicodeString(L"An unknown exception was raised")};
      ShowException(&report);
    }
  } catch (...) {
    // The report itself failed (out of memory): nothing more can be done at a callback boundary.
  }
}
