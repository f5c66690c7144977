#pragma once
// The thread's information block, which starts with the head of its structured-exception handler
// chain, and putting a frame on that chain or taking it off. The component layer's fault guard, its
// tests and the driver stand-in all reach the chain through here. Header-only: the stand-in links
// nothing of ours.

#include <windows.h>

// This thread's information block, which holds its own address at fs:[0x18] on x86 and at
// gs:[0x30] on x64. (MinGW's NtCurrentTeb() does the same, but trips -Warray-bounds.)
inline NT_TIB* threadInformation() noexcept {
  NT_TIB* self;
#if defined(__i386__)
  __asm__("movl %%fs:0x18, %0" : "=r"(self));
#else
  __asm__("movq %%gs:0x30, %0" : "=r"(self));
#endif
  return self;
}

// Puts frame on top of this thread's handler chain. frame must live on the stack, below (at a
// lower address than) every frame already on the chain, until it is taken off again.
inline void pushHandlerFrame(EXCEPTION_REGISTRATION_RECORD& frame, PEXCEPTION_ROUTINE handler) noexcept {
  NT_TIB* thread = threadInformation();
  frame.Handler = handler;
  frame.Next = thread->ExceptionList;
  // volatile: the system reads the chain behind the compiler's back.
  *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&thread->ExceptionList) = &frame;
}

// Takes frame, and every frame that is above it, off the chain.
inline void popHandlerFrame(const EXCEPTION_REGISTRATION_RECORD& frame) noexcept {
  *static_cast<EXCEPTION_REGISTRATION_RECORD* volatile*>(&threadInformation()->ExceptionList) = frame.Next;
}
