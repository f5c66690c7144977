#include <gtest/gtest.h>

#include <string>

#include "vcl/Win32Check.h"

namespace {

std::wstring messageOf(void (*fail)()) {
  try {
    fail();
  } catch (const Exception& e) {
    return e.Message.str();
  }
  return L"(no exception)";
}

// The system's own text follows the user's language; only its place and its end are checked.
void expectCallAndError(const std::wstring& message, const std::wstring& callAndError) {
  ASSERT_EQ(message.substr(0, callAndError.size()), callAndError) << testing::PrintToString(message);
  std::wstring text = message.substr(callAndError.size());
  EXPECT_FALSE(text.empty()) << "the system's text for the error";
  EXPECT_EQ(text.find_first_of(L"\r\n"), std::wstring::npos) << "no line break left from the system's text";
}

TEST(Win32Check, RaisesWithTheCallsNameAndTheSystemsErrorText) {
  expectCallAndError(messageOf([] { Win32Check(GetModuleHandleW(L"no-such-module.dll"), L"GetModuleHandleW"); }),
                     L"GetModuleHandleW failed (error 126): ");
  expectCallAndError(messageOf([] {
                       SetLastError(ERROR_CLASS_ALREADY_EXISTS);
                       RaiseLastOSError(L"RegisterClassExW");
                     }),
                     L"RegisterClassExW failed (error 1410): ");
}

TEST(Win32Check, SaysNoMoreThanTheSystemKnows) {
  EXPECT_EQ(messageOf([] {
              SetLastError(ERROR_SUCCESS);
              Win32Check(0, L"SetTimer");
            }),
            L"SetTimer failed");
  EXPECT_EQ(messageOf([] {
              SetLastError(0x2000FFFF);  // a customer-defined code the system has no text for
              RaiseLastOSError(L"DriverCall");
            }),
            L"DriverCall failed (error 536936447)");
}

TEST(Win32Check, PassesASuccessfulResultOn) {
  HMODULE self = GetModuleHandleW(nullptr);
  EXPECT_EQ(Win32Check(GetModuleHandleW(nullptr), L"GetModuleHandleW"), self);
  EXPECT_EQ(Win32Check(-1, L"a call that returns -1 on success"), -1);
}

}  // namespace
