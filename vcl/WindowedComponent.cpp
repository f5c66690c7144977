#include "vcl/WindowedComponent.h"

#include <utility>

#include "vcl/Forms.h"
#include "vcl/Win32Check.h"

namespace {

// DestructionHook, set on the thread that makes the first window (components are made and used
// on that one thread), for the process's life.
constinit UniqueHook destructionHook;

}  // namespace

TWindowedComponent::~TWindowedComponent() { DestroyHandle(); }

void TWindowedComponent::RegisterWindowClass(const wchar_t* className, WNDCLASSEXW look) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, className, &existing)) return;
  look.cbSize = sizeof look;
  if (!look.lpfnWndProc) look.lpfnWndProc = &WindowProc;
  look.hInstance = instance;
  look.lpszClassName = className;
  if (!RegisterClassExW(&look) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) RaiseLastOSError(L"RegisterClassExW");
}

void TWindowedComponent::CreateHandle(DWORD exStyle, const wchar_t* className, const wchar_t* caption, DWORD style,
                                      int x, int y, int width, int height, HWND parent) {
  if (!destructionHook) {
    destructionHook = UniqueHook(SetWindowsHookExW(WH_CBT, &DestructionHook, nullptr, GetCurrentThreadId()));
    Win32Check(destructionHook.get(), L"SetWindowsHookExW");
  }
  // WindowProc stores the handle at WM_NCCREATE, before any other message is handled.
  creating_ = true;
  HWND window = CreateWindowExW(exStyle, className, caption, style, x, y, width, height, parent, nullptr,
                                GetModuleHandleW(nullptr), static_cast<TWindowedComponent*>(this));
  creating_ = false;
  if (!window) ReleaseWindow();  // the system has given it up, whatever it sent on the way
  if (std::exception_ptr failure = std::exchange(creationFailure_, nullptr)) {
    DestroyHandle();  // where the window outlived the message that failed
    std::rethrow_exception(failure);
  }
  Win32Check(window, L"CreateWindowExW");
}

void TWindowedComponent::DestroyHandle() noexcept {
  HWND window = window_.get();
  if (!window) return;
  ReleaseWindow();
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

void TWindowedComponent::LinkWindow(HWND window) noexcept {
  window_ = UniqueWindow(window);
  olderWithWindow_ = newestWithWindow_;
  newestWithWindow_ = this;
}

void TWindowedComponent::ReleaseWindow() noexcept {
  if (!window_) return;
  window_.release();
  destroyWindowBegun_ = false;
  for (TWindowedComponent** link = &newestWithWindow_; *link; link = &(*link)->olderWithWindow_) {
    if (*link == this) {
      *link = olderWithWindow_;
      break;
    }
  }
  olderWithWindow_ = nullptr;
}

// A message cannot tell the real WM_NCDESTROY from a posted one: DestroyWindow sends it from this
// thread, where InSendMessage is false as for a posted one, and the window exists during both.
// DestroyWindow alone calls the CBT hook (HCBT_DESTROYWND), before it sends either message.
LRESULT CALLBACK TWindowedComponent::DestructionHook(int code, WPARAM wParam, LPARAM lParam) noexcept {
  // The hooks further down the chain may still refuse the destruction.
  LRESULT refused = CallNextHookEx(destructionHook.get(), code, wParam, lParam);
  if (code == HCBT_DESTROYWND && !refused) {
    for (TWindowedComponent* c = newestWithWindow_; c; c = c->olderWithWindow_) {
      if (c->window_.get() == reinterpret_cast<HWND>(wParam)) {
        c->destroyWindowBegun_ = true;
        break;
      }
    }
  }
  return refused;
}

LRESULT TWindowedComponent::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window_.get(), message, wParam, lParam);
}

LRESULT CALLBACK TWindowedComponent::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  TWindowedComponent* component = nullptr;
  if (message == WM_NCCREATE) {
    component = static_cast<TWindowedComponent*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(component));
    if (component) component->LinkWindow(window);
  } else {
    component = reinterpret_cast<TWindowedComponent*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  // Before WM_NCCREATE (WM_GETMINMAXINFO comes first), and after DestroyHandle let go.
  if (!component) return DefWindowProcW(window, message, wParam, lParam);

  // Read before the message is handled: a handler may destroy the component (a form that frees
  // itself), and then nothing of it may be touched afterwards.
  const bool creating = component->creating_;
  // A creation that failed here is the system giving the window up: its end is real too.
  if ((message == WM_DESTROY || message == WM_NCDESTROY) && !component->destroyWindowBegun_ &&
      !(creating && component->creationFailure_))
    return 0;  // another program's; its default handling would empty the title of a window that stays
  LRESULT result = 0;
  try {
    result = component->HandleMessage(message, wParam, lParam);
  } catch (...) {
    if (!creating)
      Application->HandleException(component);
    else if (!component->creationFailure_)
      component->creationFailure_ = std::current_exception();
  }
  // Creation stops here: the system destroys the window and CreateWindowExW returns null.
  if (creating && message == WM_NCCREATE && component->creationFailure_) result = FALSE;
  if (creating && message == WM_CREATE && component->creationFailure_) result = -1;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    component->ReleaseWindow();  // gone: the component must not destroy it again
  }
  return result;
}
