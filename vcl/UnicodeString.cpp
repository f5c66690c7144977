#include "vcl/UnicodeString.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>

UnicodeString::UnicodeString(const wchar_t* text) : text_(text ? text : L"") {}

UnicodeString::UnicodeString(std::wstring text) : text_(std::move(text)) {}

UnicodeString::UnicodeString(const char* text) {
  if (!text || !*text) return;
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 1) return;
  text_.resize(static_cast<size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, text, -1, text_.data(), length);
  text_.resize(static_cast<size_t>(length - 1));  // drop the terminator
}

UnicodeString& UnicodeString::sprintf(const wchar_t* format, ...) {
  // Most texts fit the first buffer; a longer one is formatted again into one of its exact size.
  wchar_t buffer[128];
  va_list args;
  va_start(args, format);
  int length = std::vswprintf(buffer, std::size(buffer), format, args);
  va_end(args);
  if (length >= 0) {
    text_.assign(buffer, static_cast<size_t>(length));
    return *this;
  }
  for (size_t capacity = 512; capacity <= (1u << 24); capacity *= 4) {
    std::wstring larger(capacity, L'\0');
    va_start(args, format);
    length = std::vswprintf(larger.data(), capacity, format, args);
    va_end(args);
    if (length >= 0) {
      larger.resize(static_cast<size_t>(length));
      text_ = std::move(larger);
      return *this;
    }
  }
  text_.clear();
  return *this;
}
