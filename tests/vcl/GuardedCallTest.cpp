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

// ---- Code that faults, each at its first instruction, so the faulting address is known. ----

extern "C" {
int __cdecl readOfAddressZero();
int __cdecl writeOfAddress10();
int __cdecl integerDivisionByZero();
int __cdecl integerOverflow();
int __cdecl privilegedInstruction();
int __cdecl illegalInstruction();
int __cdecl faultAndStepOverIt();  // reads address 0 under a frame of its own, returns 42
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
    "ret\n");

namespace {

NT_TIB* threadInformation() {
  NT_TIB* self;
  __asm__("movl %%fs:0x18, %0" : "=r"(self));
  return self;
}

// The handler of faultAndStepOverIt's own frame: skips the 5-byte read of address 0.
EXCEPTION_DISPOSITION __cdecl stepOver(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return ExceptionContinueSearch;
  context->Eip += 5;
  return ExceptionContinueExecution;
}

}  // namespace

extern "C" int __cdecl faultAndStepOverIt() {
  NT_TIB* thread = threadInformation();
  EXCEPTION_REGISTRATION_RECORD frame{};
  frame.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&stepOver);
  frame.Next = thread->ExceptionList;
  *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&thread->ExceptionList) = &frame;
  __asm__ __volatile__("movl 0, %%eax" ::: "eax", "memory");
  *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&thread->ExceptionList) = frame.Next;
  return 42;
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

struct FaultCase {
  const char* name;
  int(__cdecl* call)();
  const std::type_info& raised;
  std::function<std::wstring()> message;
};

class GuardedCallFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(GuardedCallFaults, BecomeTheLibrarysExceptionAndLeaveTheChainAsItWas) {
  const FaultCase& c = GetParam();
  EXCEPTION_REGISTRATION_RECORD* chainBefore = threadInformation()->ExceptionList;
  try {
    guardedCall(c.call);
    ADD_FAILURE() << "nothing was raised";
  } catch (const EExternal& e) {
    EXPECT_EQ(typeid(e), c.raised) << typeid(e).name();
    EXPECT_EQ(e.Message.str(), c.message());
  }
  EXPECT_EQ(threadInformation()->ExceptionList, chainBefore) << "the fault frame was left on the chain";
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

int __cdecl add(int a, int b) { return a + b; }

TEST(GuardedCall, ACallWithoutAFaultReturnsItsResultAndAllocatesNothing) {
  int sum = 0;
  allocationcount::start();
  for (int i = 0; i < 1000; ++i) sum += guardedCall(&add, i, 1);
  EXPECT_EQ(allocationcount::stop(), 0);
  EXPECT_EQ(sum, 1000 * 999 / 2 + 1000);
}

TEST(GuardedCall, CountingSeesAnAllocation) {
  allocationcount::start();
  int* volatile p = new int(1);  // volatile: the compiler may not drop the pair
  long allocations = allocationcount::stop();
  delete p;
  EXPECT_EQ(allocations, 1) << "the counting operator new is the one in use";
}

}  // namespace
