#include "vcl/Win32Check.h"

#include <windows.h>

#include <cwctype>
#include <iterator>

void RaiseLastOSError(const wchar_t* call) {
  DWORD error = GetLastError();  // first: anything else may overwrite it
  if (error == ERROR_SUCCESS) throw Exception(UnicodeString().sprintf(L"%ls failed", call));
  wchar_t text[512] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                static_cast<DWORD>(std::size(text)), nullptr);
  // The system's text ends with a line break.
  while (length > 0 && std::iswspace(text[length - 1])) text[--length] = L'\0';
  if (length == 0) throw Exception(UnicodeString().sprintf(L"%ls failed (error %lu)", call, error));
  throw Exception(UnicodeString().sprintf(L"%ls failed (error %lu): %ls", call, error, text));
}
