#pragma once
// Shared by the sensor tests: where the stand-in's builds are, and answering the binding's messages.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/StandInDriver.h"
#include "tests/support/WindowAutomation.h"

namespace sensortest {

// Directory of this test exe, with a trailing backslash.
std::wstring exeDirectory();
// A build of the stand-in ("nvapi.dll" or "nvapi-without-query.dll"), copied beside the tests.
std::wstring builtStandIn(const wchar_t* fileName);

// A LibraryLoader that loads libraryToLoad by full path and counts its calls.
extern std::wstring libraryToLoad;
extern int loaderCalls;
HMODULE loadChosenLibrary();
HMODULE loadNothing();

// Answers every message box this process shows while it lives, and keeps, with each box, the
// stand-in's log as it stood while the box was open.
class MessageAnswerer {
 public:
  struct Answered {
    automation::MessageBoxInfo box;
    std::vector<standin::LogEntry> logWhileOpen;
  };

  explicit MessageAnswerer(std::wstring logPath = {});
  ~MessageAnswerer();
  MessageAnswerer(const MessageAnswerer&) = delete;
  MessageAnswerer& operator=(const MessageAnswerer&) = delete;

  // Stops answering and returns every box answered.
  std::vector<Answered> finish();

 private:
  std::wstring logPath_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Answered> answered_;
  std::thread thread_;
};

}  // namespace sensortest
