#pragma once
// The window procedure of the components that own a window (TForm, TTimer). A component passes
// itself to CreateWindowExW; the procedure catches it at WM_NCCREATE and from then on forwards each
// message to its HandleMessage (a class with a procedure of its own, as TTimer's, hands on what it
// does not take). No exception leaves the procedure: one raised while a message is handled is
// reported through Application->HandleException, except while the window is being created: then
// the creation fails and CreateHandle raises that exception itself.
//
// Any program on the desktop can post or send a window WM_DESTROY or WM_NCDESTROY; only
// DestroyWindow ends it. So the procedure hands those two on only once DestroyWindow has begun on
// the window, as a CBT hook of the thread sees, and drops the others.

#include <exception>

#include "vcl/Classes.h"
#include "vcl/Win32Handles.h"

class TWindowedComponent : public TComponent {
 public:
  ~TWindowedComponent() override;

  // The window; null before it is created and once it is destroyed, also when destroyed from outside.
  HWND Handle() const noexcept { return window_.get(); }

 protected:
  explicit TWindowedComponent(TComponent* Owner) : TComponent(Owner) {}

  // Registers a window class whose procedure is WindowProc, unless this program has one of that
  // name already. look gives the class's style, icons, cursor and background; its size, instance
  // and name are filled in here, and its procedure too unless look names one, which must hand every
  // message it does not take to WindowProc. Raises Exception if the system refuses.
  static void RegisterWindowClass(const wchar_t* className, WNDCLASSEXW look = {});

  // Creates this component's window, of a class registered with RegisterWindowClass. Raises
  // Exception if the system refuses, or what a message of the window being created raised.
  void CreateHandle(DWORD exStyle, const wchar_t* className, const wchar_t* caption, DWORD style, int x, int y,
                    int width, int height, HWND parent);
  // Destroys the window now. Its last messages go to DefWindowProc: a derived class may be gone already.
  void DestroyHandle() noexcept;

  // Every message from WM_NCCREATE to WM_NCDESTROY (WM_DESTROY and WM_NCDESTROY only from
  // DestroyWindow); those not handled go to DefWindowProc.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

 private:
  static LRESULT CALLBACK DestructionHook(int code, WPARAM wParam, LPARAM lParam) noexcept;
  void LinkWindow(HWND window) noexcept;
  void ReleaseWindow() noexcept;  // the window is gone or no longer this component's

  UniqueWindow window_;
  bool destroyWindowBegun_ = false;  // DestructionHook saw DestroyWindow begin on the window
  // The components that have a window, newest first: DestructionHook finds a window's here.
  static inline TWindowedComponent* newestWithWindow_ = nullptr;
  TWindowedComponent* olderWithWindow_ = nullptr;
  // While CreateHandle waits for CreateWindowExW: the first exception a message of the new window
  // raised, for CreateHandle to raise once the system has given the window up.
  bool creating_ = false;
  std::exception_ptr creationFailure_;
};
