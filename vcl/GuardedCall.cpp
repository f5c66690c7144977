#include "vcl/GuardedCall.h"

#include <cwchar>

#include "vcl/UnicodeString.h"

namespace {

// One fault frame. The system finds it through fs:[0]; the registration must come first, so that
// the frame address the handler is given is the address of the whole frame.
struct FaultFrame {
  EXCEPTION_REGISTRATION_RECORD registration;
  void* resume[5];  // __builtin_setjmp's buffer: where the guarded call was made
  FaultRecord fault;
};
static_assert(offsetof(FaultFrame, registration) == 0);

// The thread's information block, which starts with the head of its handler chain. fs:[0x18]
// holds its own address. (MinGW's NtCurrentTeb() does the same, but trips -Warray-bounds.)
NT_TIB* threadInformation() noexcept {
  NT_TIB* self;
  __asm__("movl %%fs:0x18, %0" : "=r"(self));
  return self;
}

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
  const wchar_t* base = path + length;
  while (base > path && base[-1] != L'\\' && base[-1] != L'/') --base;
  wcscpy(name, base);
  return true;
}

unsigned long addressNumber(const void* address) {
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
                           addressNumber(fault.address), module, operation, static_cast<unsigned long>(target));
  return message.sprintf(L"Access violation at address %08lX. %ls of address %08lX", addressNumber(fault.address),
                         operation, static_cast<unsigned long>(target));
}

}  // namespace

// Not inlined: the frame must live in this function's own stack frame for as long as the call runs.
__attribute__((noinline)) bool runInFaultFrame(void (*call)(void*) noexcept, void* argument,
                                               FaultRecord& fault) noexcept {
  FaultFrame frame;
  frame.registration.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&handleFault);
  NT_TIB* thread = threadInformation();
  frame.registration.Next = thread->ExceptionList;
  if (__builtin_setjmp(frame.resume) == 0) {
    *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&thread->ExceptionList) = &frame.registration;
    call(argument);
    *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&thread->ExceptionList) = frame.registration.Next;
    return true;
  }
  // Resumed from handleFault. The unwinding left our frame on top of the chain: take it off.
  thread = threadInformation();
  *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&thread->ExceptionList) = frame.registration.Next;
  // A floating-point fault leaves its flag pending in the x87 unit; the next x87 instruction of
  // ours would fault again.
  __asm__ __volatile__("fnclex");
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
      throw EInvalidOp(L"Invalid floating point operation", code, at);
    default:
      throw EExternalException(UnicodeString().sprintf(L"External exception %lX", static_cast<unsigned long>(code)),
                               code, at);
  }
}
