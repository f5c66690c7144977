// Faults inside a guarded call come out as the component library's exceptions, with its wording;
// faults the called code handles itself, and calls that do not fault, are left alone.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <typeinfo>

#include "tests/support/AllocationCount.h"
#include "vcl/GuardedCall.h"
#include "vcl/ThreadInformation.h"

// ---- Code that faults, each at its first instruction, so the faulting address is known. ----

extern "C" {
int __cdecl readOfAddressZero();
int __cdecl writeOfAddress10();
int __cdecl integerDivisionByZero();
int __cdecl integerOverflow();
int __cdecl privilegedInstruction();
int __cdecl illegalInstruction();
int __cdecl faultAndStepOverIt();  // reads address 0 under a frame of its own, returns 42
// As a driver that works in single precision with SSE exceptions unmasked: sets the x87 control
// word to 24-bit precision (0x007B) and MXCSR to 0x1D80 (divide by zero unmasked), pushes two x87
// values and reads address 0 at floatingPointStateFaultAt.
int __cdecl changeFloatingPointStateThenFault();
extern const char floatingPointStateFaultAt[];
// Unmasks the x87 divide-by-zero exception, divides 1 by 0 and waits: a real x87 fault, raised
// by the processor with two values still on the x87 stack.
int __cdecl unmaskedX87DivisionByZero();
int __cdecl faultUnderAFrameThatDeclines();  // reads address 0 under a frame of its own that declines it
}

__asm__(
    ".text\n"
    "_readOfAddressZero:\n\t"
    "movl 0, %eax\n\t"
    "ret\n"
    "_writeOfAddress10:\n\t"
    "movl %eax, 0x10\n\t"
    "ret\n"
    "_integerDivisionByZero:\n\t"
    "xorl %ecx, %ecx\n\t"
    "cltd\n\t"
    "idivl %ecx\n\t"
    "ret\n"
    "_integerOverflow:\n\t"
    "movl $0x7fffffff, %eax\n\t"
    "addl $1, %eax\n\t"
    "into\n\t"
    "ret\n"
    "_privilegedInstruction:\n\t"
    "hlt\n\t"
    "ret\n"
    "_illegalInstruction:\n\t"
    "ud2\n\t"
    "ret\n"
    "_changeFloatingPointStateThenFault:\n\t"
    "subl $8, %esp\n\t"
    "movw $0x007B, (%esp)\n\t"
    "fldcw (%esp)\n\t"
    "movl $0x1D80, 4(%esp)\n\t"
    "ldmxcsr 4(%esp)\n\t"
    "fld1\n\t"
    "fldz\n"
    "_floatingPointStateFaultAt:\n\t"
    "movl 0, %eax\n\t"
    "addl $8, %esp\n\t"
    "ret\n"
    "_unmaskedX87DivisionByZero:\n\t"
    "subl $4, %esp\n\t"
    "movw $0x037B, (%esp)\n\t"  // every x87 exception masked but divide by zero
    "fldcw (%esp)\n\t"
    "fldz\n\t"
    "fld1\n\t"
    "fdiv %st(1), %st\n\t"  // 1 / 0: the exception is now pending
    "fwait\n\t"             // and is raised here
    "addl $4, %esp\n\t"
    "ret\n");

namespace {

// The handler of faultAndStepOverIt's own frame: skips the 5-byte read of address 0.
EXCEPTION_DISPOSITION __cdecl stepOver(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return ExceptionContinueSearch;
  context->Eip += 5;
  return ExceptionContinueExecution;
}

// The handler of faultUnderAFrameThatDeclines's own frame, as a driver's frame that holds a lock
// or a guard object: it leaves the fault to others, and counts the unwind calls it is given.
int unwindCallsSeen = 0;
EXCEPTION_DISPOSITION __cdecl declineAndCountUnwindCalls(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
  if (record->ExceptionFlags & EXCEPTION_UNWINDING) ++unwindCallsSeen;
  return ExceptionContinueSearch;
}

}  // namespace

extern "C" int __cdecl faultAndStepOverIt() {
  EXCEPTION_REGISTRATION_RECORD frame;
  pushHandlerFrame(frame, reinterpret_cast<PEXCEPTION_ROUTINE>(&stepOver));
  __asm__ __volatile__("movl 0, %%eax" ::: "eax", "memory");
  popHandlerFrame(frame);
  return 42;
}

extern "C" int __cdecl faultUnderAFrameThatDeclines() {
  EXCEPTION_REGISTRATION_RECORD frame;
  pushHandlerFrame(frame, reinterpret_cast<PEXCEPTION_ROUTINE>(&declineAndCountUnwindCalls));
  readOfAddressZero();
  popHandlerFrame(frame);  // never reached: the fault leaves this function
  return 0;
}

namespace {

std::wstring hex8(const void* address) {
  wchar_t text[9];
  swprintf(text, 9, L"%08lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(address)));
  return text;
}

// A raised exception of the given code, as a driver's own RaiseException or its runtime would.
template <DWORD code>
int __cdecl raiseCode() {
  RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}

// The thread's floating-point state as our code relies on it.
struct FloatingPointState {
  unsigned short x87Control = 0;
  unsigned short x87Status = 0;  // its low byte: exception flags, stack fault, error summary (pending)
  unsigned short x87Tag = 0;     // 0xFFFF: every register empty
  unsigned int mxcsr = 0;
};

FloatingPointState currentFloatingPointState() {
  FloatingPointState state;
  unsigned short environment[14];  // fnstenv's 28 bytes; the tag word is the fifth word
  __asm__ __volatile__("fnstcw %0" : "=m"(state.x87Control));
  __asm__ __volatile__("fnstsw %0" : "=m"(state.x87Status));
  // fnstenv masks every x87 exception after storing: the control word goes back at once.
  __asm__ __volatile__("fnstenv %0\n\tfldcw %1" : "=m"(environment) : "m"(state.x87Control));
  state.x87Tag = environment[4];
  __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr));
  return state;
}

// After a fault: what the caller had, an empty x87 stack, nothing pending, and arithmetic at the
// caller's precision (at 24 bits, 1/3 would not be the double nearest to it).
void expectFloatingPointStateAsBefore(const FloatingPointState& before) {
  FloatingPointState after = currentFloatingPointState();
  EXPECT_EQ(after.x87Control, before.x87Control) << std::hex << "x87 control word " << after.x87Control;
  EXPECT_EQ(after.x87Tag, 0xFFFF) << std::hex << "x87 tag word " << after.x87Tag << ": registers left full";
  EXPECT_EQ(after.x87Status & 0xFF, 0) << std::hex << "x87 status word " << after.x87Status;
  EXPECT_EQ(after.mxcsr, before.mxcsr) << std::hex << "MXCSR " << after.mxcsr;
  volatile double one = 1.0, three = 3.0;
  volatile double third = one / three;  // stored: rounded from the x87 register to a double
  EXPECT_EQ(third, 1.0 / 3.0);
}

struct FaultCase {
  const char* name;
  int(__cdecl* call)();
  const std::type_info& raised;
  std::function<std::wstring()> message;
};

class GuardedCallFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(GuardedCallFaults, BecomeTheLibrarysExceptionAndLeaveTheThreadAsItWas) {
  const FaultCase& c = GetParam();
  EXCEPTION_REGISTRATION_RECORD* chainBefore = threadInformation()->ExceptionList;
  FloatingPointState before = currentFloatingPointState();
  try {
    guardedCall(c.call);
    ADD_FAILURE() << "nothing was raised";
  } catch (const EExternal& e) {
    EXPECT_EQ(typeid(e), c.raised) << typeid(e).name();
    EXPECT_EQ(e.Message.str(), c.message());
  }
  EXPECT_EQ(threadInformation()->ExceptionList, chainBefore) << "the fault frame was left on the chain";
  expectFloatingPointStateAsBefore(before);
  // The thread goes on as before: the same call faults and is caught again.
  EXPECT_THROW(guardedCall(c.call), EExternal);
}

const std::wstring kThisExe = L"vcl_guarded_call.exe";

INSTANTIATE_TEST_SUITE_P(
    Kinds, GuardedCallFaults,
    testing::Values(
        FaultCase{"ReadOfAddressZero", &readOfAddressZero, typeid(EAccessViolation),
                  [] {
                    return L"Access violation at address " + hex8(reinterpret_cast<void*>(&readOfAddressZero)) +
                           L" in module '" + kThisExe + L"'. Read of address 00000000";
                  }},
        FaultCase{"WriteOfAddress10", &writeOfAddress10, typeid(EAccessViolation),
                  [] {
                    return L"Access violation at address " + hex8(reinterpret_cast<void*>(&writeOfAddress10)) +
                           L" in module '" + kThisExe + L"'. Write of address 00000010";
                  }},
        FaultCase{"IntegerDivisionByZero", &integerDivisionByZero, typeid(EDivByZero),
                  [] { return std::wstring(L"Division by zero"); }},
        FaultCase{"IntegerOverflow", &integerOverflow, typeid(EIntOverflow),
                  [] { return std::wstring(L"Integer overflow"); }},
        FaultCase{"PrivilegedInstruction", &privilegedInstruction, typeid(EPrivilege),
                  [] { return std::wstring(L"Privileged instruction"); }},
        FaultCase{"FloatDivisionByZero", &raiseCode<EXCEPTION_FLT_DIVIDE_BY_ZERO>, typeid(EZeroDivide),
                  [] { return std::wstring(L"Floating point division by zero"); }},
        FaultCase{"FloatOverflow", &raiseCode<EXCEPTION_FLT_OVERFLOW>, typeid(EOverflow),
                  [] { return std::wstring(L"Floating point overflow"); }},
        FaultCase{"FloatUnderflow", &raiseCode<EXCEPTION_FLT_UNDERFLOW>, typeid(EUnderflow),
                  [] { return std::wstring(L"Floating point underflow"); }},
        FaultCase{"FloatInvalidOperation", &raiseCode<EXCEPTION_FLT_INVALID_OPERATION>, typeid(EInvalidOp),
                  [] { return std::wstring(L"Invalid floating point operation"); }},
        FaultCase{"FloatStackCheck", &raiseCode<EXCEPTION_FLT_STACK_CHECK>, typeid(EInvalidOp),
                  [] { return std::wstring(L"Invalid floating point operation"); }},
        FaultCase{"SseMultipleFaults", &raiseCode<STATUS_FLOAT_MULTIPLE_FAULTS>, typeid(EInvalidOp),
                  [] { return std::wstring(L"Invalid floating point operation"); }},
        FaultCase{"SseMultipleTraps", &raiseCode<STATUS_FLOAT_MULTIPLE_TRAPS>, typeid(EInvalidOp),
                  [] { return std::wstring(L"Invalid floating point operation"); }},
        FaultCase{"UnmaskedX87DivisionByZero", &unmaskedX87DivisionByZero, typeid(EZeroDivide),
                  [] { return std::wstring(L"Floating point division by zero"); }},
        FaultCase{"FloatingPointStateChangedThenAccessViolation", &changeFloatingPointStateThenFault,
                  typeid(EAccessViolation),
                  [] {
                    return L"Access violation at address " + hex8(floatingPointStateFaultAt) + L" in module '" +
                           kThisExe + L"'. Read of address 00000000";
                  }},
        FaultCase{"IllegalInstruction", &illegalInstruction, typeid(EExternalException),
                  [] { return std::wstring(L"External exception C000001D"); }},
        FaultCase{"ForeignRaisedException", &raiseCode<0xE06D7363>, typeid(EExternalException),
                  [] { return std::wstring(L"External exception E06D7363"); }}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

// Code that runs into a page it may not execute: on a processor with no-execute, as every Windows
// 10 machine has, an execute fault at that page.
TEST(GuardedCall, ExecutionOfDataIsAnExecuteFault) {
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_TRUE(page);
  *static_cast<unsigned char*>(page) = 0xC3;  // ret
  auto data = reinterpret_cast<int(__cdecl*)()>(page);
  try {
    guardedCall(data);
    VirtualFree(page, 0, MEM_RELEASE);
    GTEST_SKIP() << "this process may execute data (no-execute is off, or the system ignores it)";
  } catch (const EAccessViolation& e) {
    EXPECT_EQ(e.Message.str(), L"Access violation at address " + hex8(page) + L". Execute of address " + hex8(page));
  }
  VirtualFree(page, 0, MEM_RELEASE);
}

TEST(GuardedCall, AFaultTheCalledCodeHandlesItselfIsNotRaised) {
  EXPECT_EQ(guardedCall(&faultAndStepOverIt), 42);
}

// A driver's frame that holds cleanup (a lock, a guard object) must get its unwind call, once,
// before the fault is raised in our code; the chain is mended afterwards either way.
TEST(GuardedCall, FramesOfTheCalledCodeGetTheirUnwindCall) {
  EXCEPTION_REGISTRATION_RECORD* chainBefore = threadInformation()->ExceptionList;
  unwindCallsSeen = 0;
  EXPECT_THROW(guardedCall(&faultUnderAFrameThatDeclines), EAccessViolation);
  EXPECT_EQ(unwindCallsSeen, 1) << "the called code's frame was not unwound";
  EXPECT_EQ(threadInformation()->ExceptionList, chainBefore);
}

int __cdecl add(int a, int b) { return a + b; }

TEST(GuardedCall, ACallWithoutAFaultReturnsItsResultAndAllocatesNothing) {
  int sum = 0;
  allocationcount::start();
  for (int i = 0; i < 1000; ++i) sum += guardedCall(&add, i, 1);
  EXPECT_EQ(allocationcount::stop(), 0);
  EXPECT_EQ(sum, 1000 * 999 / 2 + 1000);
}

}  // namespace
