#include "tests/sensor/SensorTestSupport.h"

namespace sensortest {

std::wstring exeDirectory() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory(path, length);
  directory.erase(directory.find_last_of(L"\\/") + 1);
  return directory;
}

std::wstring builtStandIn(const wchar_t* fileName) { return exeDirectory() + L"stand-in\\" + fileName; }

std::wstring libraryToLoad;
int loaderCalls = 0;

HMODULE loadChosenLibrary() {
  ++loaderCalls;
  return LoadLibraryExW(libraryToLoad.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE loadNothing() {
  ++loaderCalls;
  return nullptr;
}

MessageAnswerer::MessageAnswerer(std::wstring logPath) : logPath_(std::move(logPath)) {
  thread_ = std::thread([this] {
    using namespace std::chrono_literals;
    DWORD self = GetCurrentProcessId();
    while (!stop_) {
      automation::MessageBoxInfo box = automation::waitForMessageBox(self, 50ms);
      if (!box.window) continue;
      Answered answered{box, logPath_.empty() ? std::vector<standin::LogEntry>{} : standin::readLog(logPath_)};
      {
        std::lock_guard lock(mutex_);
        answered_.push_back(std::move(answered));
      }
      automation::pressOk(box.window);
      automation::waitUntil([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); }, 5s);
    }
  });
}

MessageAnswerer::~MessageAnswerer() { finish(); }

std::vector<MessageAnswerer::Answered> MessageAnswerer::finish() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return answered_;
}

}  // namespace sensortest
