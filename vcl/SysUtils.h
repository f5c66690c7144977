#pragma once
// The base class of every exception the component layer raises or reports, and the classes that
// processor faults in foreign code are turned into (see vcl/GuardedCall.h).

#include <windows.h>

#include <exception>

#include "vcl/UnicodeString.h"

// The file name at the end of a path (GpuTemp.exe of C:\Tools\GpuTemp.exe): a pointer into path.
inline const wchar_t* fileNamePart(const wchar_t* path) noexcept {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  return name;
}

class Exception : public std::exception {
 public:
  explicit Exception(const UnicodeString& message) : Message(message) {}
  const char* what() const noexcept override { return "Exception"; }

  UnicodeString Message;
};

// A structured exception raised by the system inside a guarded call: its code and the address of
// the instruction that raised it.
class EExternal : public Exception {
 public:
  EExternal(const UnicodeString& message, DWORD exceptionCode, const void* exceptionAddress)
      : Exception(message), ExceptionCode(exceptionCode), ExceptionAddress(exceptionAddress) {}

  DWORD ExceptionCode;
  const void* ExceptionAddress;
};

class EAccessViolation : public EExternal {
  using EExternal::EExternal;
};
class EPrivilege : public EExternal {
  using EExternal::EExternal;
};
class EExternalException : public EExternal {
  using EExternal::EExternal;
};

class EIntError : public EExternal {
  using EExternal::EExternal;
};
class EDivByZero : public EIntError {
  using EIntError::EIntError;
};
class EIntOverflow : public EIntError {
  using EIntError::EIntError;
};

class EMathError : public EExternal {
  using EExternal::EExternal;
};
class EZeroDivide : public EMathError {
  using EMathError::EMathError;
};
class EOverflow : public EMathError {
  using EMathError::EMathError;
};
class EUnderflow : public EMathError {
  using EMathError::EMathError;
};
class EInvalidOp : public EMathError {
  using EMathError::EMathError;
};
