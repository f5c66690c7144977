#pragma once
// The driver stand-in in the system directory, where the program looks for the real driver: which
// file that is, and whether it is ours. A real driver must never be replaced or removed by a test.

#include <string>

namespace standin {

// nvapi.dll in the system directory as this 32-bit process names it (C:\Windows\system32\nvapi.dll;
// 64-bit Windows sends the process to SysWOW64 when it opens that path).
std::wstring systemDriverPath();
// Where that file really is, for messages: the SysWOW64 path on 64-bit Windows.
std::wstring systemDriverPathShown();

// True when the file is a build of our stand-in: it carries the stand-in's mark resource
// (driver-stand-in/StandInMark.rc). The file is read as data: nothing in it runs.
bool isStandIn(const std::wstring& path);

// The system directory's nvapi.dll when it is there and not ours (a real driver, say); empty when
// there is none or it is our stand-in.
std::wstring foreignSystemDriver();

}  // namespace standin
