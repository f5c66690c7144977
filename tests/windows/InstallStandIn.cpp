// Puts the driver stand-in into the system directory for the tests that need it there, and takes
// it away after them:
//   install-stand-in install   copies nvapi-stand-in.dll from beside this program to nvapi.dll
//   install-stand-in remove    deletes that nvapi.dll again
// A 32-bit program, like GpuTemp: on 64-bit Windows the system directory it writes to is SysWOW64,
// where GpuTemp finds its driver. A 64-bit program writing to system32 would miss it.
//
// An nvapi.dll that is not our stand-in (a real driver) is never replaced or removed: the program
// says why and exits with kRefused, which CTest reports as a skip; the tests that need the
// stand-in then skip themselves (tests/windows/InstalledStandInRequired.cpp).

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/InstalledStandIn.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 77;  // SKIP_RETURN_CODE of the install and remove steps

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), converted.data(), size, nullptr, nullptr);
  return converted;
}

int say(int result, const std::wstring& message) {
  std::fprintf(result == kFailed ? stderr : stdout, "install-stand-in: %s\n", utf8(message).c_str());
  return result;
}

std::wstring besideThisProgram(const wchar_t* fileName) {
  wchar_t self[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L'\\') + 1) + fileName;
}

std::wstring refusal(const wchar_t* action) {
  return standin::systemDriverPathShown() + L" is not GpuTemp's driver stand-in (a real NVIDIA driver?): " + action +
         L". The tests that need the stand-in there skip themselves on this machine.";
}

int install() {
  std::wstring standIn = besideThisProgram(L"nvapi-stand-in.dll");
  if (!standin::isStandIn(standIn)) return say(kFailed, standIn + L" is not a build of the driver stand-in");
  std::wstring installed = standin::systemDriverPath();
  if (!standin::foreignSystemDriver().empty())
    return say(kRefused, refusal(L"left as it is, nothing installed"));
  if (!CopyFileW(standIn.c_str(), installed.c_str(), FALSE))
    return say(kFailed, L"could not copy the stand-in to " + standin::systemDriverPathShown() + L" (error " +
                            std::to_wstring(GetLastError()) + L"; it needs an administrator)");
  return say(kDone, L"installed the driver stand-in as " + standin::systemDriverPathShown());
}

int remove() {
  std::wstring installed = standin::systemDriverPath();
  if (GetFileAttributesW(installed.c_str()) == INVALID_FILE_ATTRIBUTES)
    return say(kDone, L"no " + standin::systemDriverPathShown() + L" to remove");
  if (!standin::isStandIn(installed)) return say(kRefused, refusal(L"left as it is"));
  if (!DeleteFileW(installed.c_str()))
    return say(kFailed, L"could not remove " + standin::systemDriverPathShown() + L" (error " +
                            std::to_wstring(GetLastError()) + L")");
  return say(kDone, L"removed the driver stand-in " + standin::systemDriverPathShown());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring command = argc == 2 ? argv[1] : L"";
  if (command == L"install") return install();
  if (command == L"remove") return remove();
  return say(kFailed, L"usage: install-stand-in install|remove");
}
