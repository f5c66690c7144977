#pragma once
// The component layer's one window procedure, for the components that own a window (TForm, TTimer).
// A component passes itself to CreateWindowExW; the procedure catches it at WM_NCCREATE and from then
// on forwards every message to its HandleMessage. No exception leaves the procedure: one raised while
// a message is handled is reported through Application->HandleException.

#include "vcl/Classes.h"
#include "vcl/Win32Handles.h"

class TWindowedComponent : public TComponent {
 public:
  ~TWindowedComponent() override;

  // The window; null before it is created and once it is destroyed, also when destroyed from outside.
  HWND Handle() const noexcept { return window_.get(); }

 protected:
  explicit TWindowedComponent(TComponent* Owner) : TComponent(Owner) {}

  // The window procedure for the window classes of these components.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

  // Creates this component's window, of a class registered with WindowProc. Raises Exception if the
  // system refuses.
  void CreateHandle(DWORD exStyle, const wchar_t* className, const wchar_t* caption, DWORD style, int x, int y,
                    int width, int height, HWND parent);
  // Destroys the window now. Its last messages go to DefWindowProc: a derived class may be gone already.
  void DestroyHandle() noexcept;

  // Every message from WM_NCCREATE to WM_NCDESTROY; those not handled go to DefWindowProc.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  UniqueWindow window_;
};
