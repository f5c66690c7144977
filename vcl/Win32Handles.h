#pragma once
// One small owner per kind of Win32 resource: each releases its handle exactly once.

#include <windows.h>

#include <utility>

template <class Handle, class Traits>
class UniqueHandle {
 public:
  constexpr UniqueHandle() noexcept = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Handle{}; }
  Handle release() noexcept { return std::exchange(handle_, Handle{}); }
  void reset(Handle handle = Handle{}) noexcept {
    if (handle_ != Handle{}) Traits::close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_{};
};

struct ModuleTraits { static void close(HMODULE h) noexcept { FreeLibrary(h); } };
struct WindowTraits { static void close(HWND h) noexcept { DestroyWindow(h); } };
struct GdiObjectTraits { static void close(HGDIOBJ h) noexcept { DeleteObject(h); } };
struct KernelHandleTraits { static void close(HANDLE h) noexcept { CloseHandle(h); } };
struct HookTraits { static void close(HHOOK h) noexcept { UnhookWindowsHookEx(h); } };
struct ScreenDcTraits { static void close(HDC h) noexcept { ReleaseDC(nullptr, h); } };

using UniqueModule = UniqueHandle<HMODULE, ModuleTraits>;
using UniqueWindow = UniqueHandle<HWND, WindowTraits>;
using UniqueFont = UniqueHandle<HFONT, GdiObjectTraits>;
using UniqueBrush = UniqueHandle<HBRUSH, GdiObjectTraits>;
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using UniqueHook = UniqueHandle<HHOOK, HookTraits>;
using UniqueScreenDc = UniqueHandle<HDC, ScreenDcTraits>;  // GetDC(nullptr)
