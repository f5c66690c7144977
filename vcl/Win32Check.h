#pragma once
// A failed Win32 call, turned into an Exception that names the call and gives the system's error:
//
//   ATOM atom = Win32Check(RegisterClassExW(&windowClass), L"RegisterClassExW");
//
// raises "RegisterClassExW failed (error 1410): Class already exists." when the call returns 0.

#include <windows.h>

#include "vcl/SysUtils.h"

// Raises Exception "<call> failed (error N): <the system's text for N>" for GetLastError() = N,
// or "<call> failed" when the call set no error.
[[noreturn]] void RaiseLastOSError(const wchar_t* call);

// Returns result, or raises as RaiseLastOSError when it is zero or null.
template <class Result>
Result Win32Check(Result result, const wchar_t* call) {
  if (!result) RaiseLastOSError(call);
  return result;
}
