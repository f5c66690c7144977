#pragma once
// Lines from an input (the terminal's), read by a thread of its own so that the window is watched
// meanwhile. The thread blocks in ReadFile until the input ends or the process does, so it is
// detached, and what it fills belongs to it and to the reader alike: the end of the input may come
// while wmain returns, after the reader is gone.

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CommandLines {
 public:
  explicit CommandLines(HANDLE input) : lines_(std::make_shared<Lines>()) {
    std::thread([input, lines = lines_] { readAll(input, *lines); }).detach();
  }

  // The next whole line without its line end, if one has come.
  std::optional<std::string> next() {
    std::lock_guard lock(lines_->mutex);
    if (lines_->lines.empty()) return std::nullopt;
    std::string line = std::move(lines_->lines.front());
    lines_->lines.pop_front();
    return line;
  }
  bool ended() {
    std::lock_guard lock(lines_->mutex);
    return lines_->ended && lines_->lines.empty();
  }

 private:
  struct Lines {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
  };

  static void readAll(HANDLE input, Lines& lines) {
    std::string pending;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      pending.append(buffer, read);
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard lock(lines.mutex);
        lines.lines.push_back(std::move(line));
      }
    }
    std::lock_guard lock(lines.mutex);
    lines.ended = true;
  }

  std::shared_ptr<Lines> lines_;
};
