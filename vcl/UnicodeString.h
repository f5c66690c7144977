#pragma once
// The component layer's wide (UTF-16) string.

#include <string>

class UnicodeString {
 public:
  UnicodeString() = default;
  UnicodeString(const wchar_t* text);  // NOLINT: converts implicitly, like a string literal
  UnicodeString(std::wstring text);    // NOLINT
  // 8-bit text is widened from the system's ANSI code page.
  explicit UnicodeString(const char* text);

  // Replaces the contents with printf-style formatted text and returns *this. The conversions
  // are C99's: %ls takes a wide string, %s a narrow (char) one.
  UnicodeString& sprintf(const wchar_t* format, ...);

  const wchar_t* c_str() const noexcept { return text_.c_str(); }
  int Length() const noexcept { return static_cast<int>(text_.size()); }
  bool IsEmpty() const noexcept { return text_.empty(); }
  const std::wstring& str() const noexcept { return text_; }

  friend bool operator==(const UnicodeString&, const UnicodeString&) = default;

 private:
  std::wstring text_;
};
