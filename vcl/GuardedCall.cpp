#include "vcl/GuardedCall.h"

#include <cwchar>

#include "vcl/ThreadInformation.h"
#include "vcl/UnicodeString.h"

namespace {

// The floating-point state that called code may change and that our own code relies on: the x87
// control word (precision, rounding, which exceptions are masked) and, where the processor has
// SSE, MXCSR (the same for SSE, and its sticky exception flags).
struct FloatingPointState {
  unsigned short x87Control;
  unsigned int mxcsr;
};

// Windows 8 and later require SSE2; earlier ones also run on processors without SSE, where MXCSR
// does not exist.
const bool processorHasSse = IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != FALSE;

void saveFloatingPointState(FloatingPointState& state) noexcept {
  __asm__ __volatile__("fnstcw %0" : "=m"(state.x87Control));
  if (processorHasSse) __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr));
}

// After a call that returned: a function that returns keeps the control word and MXCSR by the
// calling convention, and has popped its own x87 registers. A driver that broke the convention
// gets its changes undone; reading both costs two stores, and loading happens only then.
void restoreFloatingPointControl(const FloatingPointState& saved) noexcept {
  FloatingPointState now;
  saveFloatingPointState(now);
  if (now.x87Control != saved.x87Control) __asm__ __volatile__("fldcw %0" ::"m"(saved.x87Control));
  if (processorHasSse && now.mxcsr != saved.mxcsr) __asm__ __volatile__("ldmxcsr %0" ::"m"(saved.mxcsr));
}

// After a fault: the called code never got to pop its x87 registers or restore what it changed,
// and an unmasked x87 exception may still be pending. fninit empties the register stack and
// clears pending exceptions without waiting on them (a waiting instruction would raise them
// again); then the caller's control word and MXCSR come back.
void restoreFloatingPointStateAfterFault(const FloatingPointState& saved) noexcept {
  __asm__ __volatile__("fninit\n\tfldcw %0" ::"m"(saved.x87Control));
  if (processorHasSse) __asm__ __volatile__("ldmxcsr %0" ::"m"(saved.mxcsr));
}

// One fault frame. The system finds it through fs:[0]; the registration must come first, so that
// the frame address the handler is given is the address of the whole frame.
struct FaultFrame {
  EXCEPTION_REGISTRATION_RECORD registration;
  void* resume[5];  // __builtin_setjmp's buffer: where the guarded call was made
  FloatingPointState callerState;
  FaultRecord fault;
};
static_assert(offsetof(FaultFrame, registration) == 0);

// RtlUnwind on x86 does not keep ebx, esi and edi as the calling convention says it should, so it
// is called from assembly that tells the compiler so. The caller's ebp is saved around it too.
void unwindFramesAbove(FaultFrame* frame, EXCEPTION_RECORD* record) noexcept {
  using Unwind = VOID(NTAPI*)(PVOID, PVOID, PEXCEPTION_RECORD, PVOID);
  Unwind unwind = &RtlUnwind;
  void *clobberedA, *clobberedC, *clobberedD;
  __asm__ __volatile__(
      "pushl %%ebp\n\t"
      "pushl $0\n\t"     // return value: none
      "pushl %%edx\n\t"  // the exception being handled
      "pushl $0\n\t"     // target ip: unused on x86, where it returns to its caller
      "pushl %%ecx\n\t"  // target frame: ours, which stays on the chain
      "call *%%eax\n\t"
      "popl %%ebp"
      : "=a"(clobberedA), "=c"(clobberedC), "=d"(clobberedD)
      : "0"(unwind), "1"(&frame->registration), "2"(record)
      : "ebx", "esi", "edi", "memory", "cc");
}

// The frame's handler. It takes every exception that leaves the guarded call except a stack
// overflow: after one the thread's guard page is gone, so carrying on would only move the crash.
EXCEPTION_DISPOSITION __cdecl handleFault(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW) return ExceptionContinueSearch;

  // A pending unmasked x87 exception would be raised again by the next waiting x87 instruction,
  // in whatever code runs before we are back in runInFaultFrame.
  __asm__ __volatile__("fnclex");

  auto* frame = static_cast<FaultFrame*>(establisherFrame);
  FaultRecord& fault = frame->fault;
  fault.code = record->ExceptionCode;
  fault.address = record->ExceptionAddress;
  fault.parameterCount = record->NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS ? record->NumberParameters
                                                                                 : EXCEPTION_MAXIMUM_PARAMETERS;
  for (DWORD i = 0; i < fault.parameterCount; ++i) fault.parameters[i] = record->ExceptionInformation[i];

  // Frames the called code put above ours get their unwind call; then back into runInFaultFrame.
  unwindFramesAbove(frame, record);
  __builtin_longjmp(frame->resume, 1);
}

// The file name of the module that holds address, if any.
bool moduleFileName(const void* address, wchar_t (&name)[MAX_PATH]) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return false;
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  wcscpy(name, fileNamePart(path));
  return true;
}

// An address as the %08lX of the messages wants it.
unsigned long addressForMessage(const void* address) {
  return static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(address));
}

UnicodeString accessViolationMessage(const FaultRecord& fault) {
  const wchar_t* operation = L"Read";
  ULONG_PTR target = 0;
  if (fault.parameterCount >= 2) {
    if (fault.parameters[0] == 1) operation = L"Write";
    else if (fault.parameters[0] == 8) operation = L"Execute";
    target = fault.parameters[1];
  }
  UnicodeString message;
  wchar_t module[MAX_PATH];
  if (moduleFileName(fault.address, module))
    return message.sprintf(L"Access violation at address %08lX in module '%ls'. %ls of address %08lX",
                           addressForMessage(fault.address), module, operation, static_cast<unsigned long>(target));
  return message.sprintf(L"Access violation at address %08lX. %ls of address %08lX", addressForMessage(fault.address),
                         operation, static_cast<unsigned long>(target));
}

}  // namespace

// Not inlined: the frame must live in this function's own stack frame for as long as the call runs.
__attribute__((noinline)) bool runInFaultFrame(void (*call)(void*) noexcept, void* argument,
                                               FaultRecord& fault) noexcept {
  FaultFrame frame;
  saveFloatingPointState(frame.callerState);
  if (__builtin_setjmp(frame.resume) == 0) {
    pushHandlerFrame(frame.registration, reinterpret_cast<PEXCEPTION_ROUTINE>(&handleFault));
    call(argument);
    popHandlerFrame(frame.registration);
    restoreFloatingPointControl(frame.callerState);
    return true;
  }
  // Resumed from handleFault. The unwinding left our frame on top of the chain: take it off.
  popHandlerFrame(frame.registration);
  restoreFloatingPointStateAfterFault(frame.callerState);
  fault = frame.fault;
  return false;
}

void raiseFault(const FaultRecord& fault) {
  const void* at = fault.address;
  DWORD code = fault.code;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      throw EAccessViolation(accessViolationMessage(fault), code, at);
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      throw EDivByZero(L"Division by zero", code, at);
    case EXCEPTION_INT_OVERFLOW:
      throw EIntOverflow(L"Integer overflow", code, at);
    case EXCEPTION_PRIV_INSTRUCTION:
      throw EPrivilege(L"Privileged instruction", code, at);
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      throw EZeroDivide(L"Floating point division by zero", code, at);
    case EXCEPTION_FLT_OVERFLOW:
      throw EOverflow(L"Floating point overflow", code, at);
    case EXCEPTION_FLT_UNDERFLOW:
      throw EUnderflow(L"Floating point underflow", code, at);
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_STACK_CHECK:
    // SSE raises these when one instruction meets several exceptions (in its lanes) at once.
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
      throw EInvalidOp(L"Invalid floating point operation", code, at);
    default:
      throw EExternalException(UnicodeString().sprintf(L"External exception %lX", static_cast<unsigned long>(code)),
                               code, at);
  }
}
