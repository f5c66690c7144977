#include "vcl/UnicodeString.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <iterator>

// From libstdc++ 13 on, the slow path of a wide string's insert, replace and assign is declared
// extern even in C++20, so linking the library's copy brings in its whole std::wstring
// instantiation (28 KB of the exe). An instantiation of that one function here is used instead.
#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 13 && _GLIBCXX_USE_CXX11_ABI
template void std::wstring::_M_replace_cold(wchar_t*, std::size_t, const wchar_t*, std::size_t, std::size_t);
#endif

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
  // Most texts fit the first buffer; a longer one is formatted again into a larger one. MinGW's
  // vswprintf reports the length the text needs (as C99 snprintf does); other C libraries report
  // only -1, and then the buffer grows until it fits.
  wchar_t buffer[128];
  va_list args;
  va_start(args, format);
  int length = std::vswprintf(buffer, std::size(buffer), format, args);
  va_end(args);
  if (length >= 0 && static_cast<size_t>(length) < std::size(buffer)) {
    text_.assign(buffer, static_cast<size_t>(length));
    return *this;
  }
  size_t capacity = length >= 0 ? static_cast<size_t>(length) + 1 : 512;
  while (capacity <= (1u << 22)) {
    std::wstring larger(capacity, L'\0');
    va_start(args, format);
    length = std::vswprintf(larger.data(), capacity, format, args);
    va_end(args);
    if (length >= 0 && static_cast<size_t>(length) < capacity) {
      larger.resize(static_cast<size_t>(length));
      text_ = std::move(larger);
      return *this;
    }
    capacity = length >= 0 ? static_cast<size_t>(length) + 1 : capacity * 4;
  }
  text_.clear();  // a format the C library cannot apply
  return *this;
}
