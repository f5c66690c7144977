#pragma once
// Calls into foreign code (a driver) that may fault. GCC's C++ exceptions do not see structured
// exceptions, so a fault inside such a call would end the process without a word. guardedCall puts
// a structured-exception frame on the thread's handler chain for the length of one call; a fault
// that the called code does not handle itself is unwound to that frame and raised here, in our own
// code, as one of the EExternal classes, so that ordinary C++ handlers report it.
//
// The frame sits on the chain only while the call runs, and only faults that would otherwise leave
// the called code reach it: a fault the called code handles with a frame of its own never does.
// Frames the called code put on the chain get their unwind call before the fault is raised here.
//
// The thread's floating-point state is ours again afterwards: after a fault, the x87 register
// stack is empty, no x87 exception is pending, and the x87 control word and MXCSR are what they
// were before the call; after a call that returned, the control word and MXCSR are.

#include <windows.h>

#include <tuple>
#include <type_traits>

#include "vcl/SysUtils.h"

// What the system said about a fault, kept past the unwinding of the frames that raised it.
struct FaultRecord {
  DWORD code = 0;
  const void* address = nullptr;
  DWORD parameterCount = 0;
  ULONG_PTR parameters[EXCEPTION_MAXIMUM_PARAMETERS] = {};
};

// Runs call(argument) inside a fault frame. Returns true when the call returned; false when a fault
// left it, with the fault in `fault`. The call must not throw C++ exceptions: they unwind without
// the system's chain and would leave the frame behind, so it is noexcept.
bool runInFaultFrame(void (*call)(void* argument) noexcept, void* argument, FaultRecord& fault) noexcept;

// Raises the EExternal class for the fault, with the component library's wording.
[[noreturn]] void raiseFault(const FaultRecord& fault);

// function(args...) with a fault frame around it. No allocation unless it faults.
template <class Function, class... Args>
auto guardedCall(Function function, Args... args) {
  using Result = std::invoke_result_t<Function, Args...>;
  static_assert(!std::is_void_v<Result>, "the driver's functions all return a value");
  struct Call {
    Function function;
    std::tuple<Args...> args;
    Result result;
  } call{function, {args...}, {}};
  FaultRecord fault;
  bool returned = runInFaultFrame(
      [](void* argument) noexcept {
        Call& c = *static_cast<Call*>(argument);
        c.result = std::apply(c.function, c.args);
      },
      &call, fault);
  if (!returned) raiseFault(fault);
  return call.result;
}
