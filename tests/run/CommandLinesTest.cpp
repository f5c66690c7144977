// The terminal window's reader of its input (terminal-window/CommandLines.h), fed through a pipe.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "terminal-window/CommandLines.h"
#include "tests/support/WindowAutomation.h"
#include "vcl/Win32Handles.h"

namespace {

using namespace std::chrono_literals;

struct Pipe {
  UniqueKernelHandle read, write;
  Pipe() {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    read.reset(readEnd);
    write.reset(writeEnd);
  }
  void send(const std::string& text) {
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(write.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  }
};

TEST(CommandLines, GivesEachWholeLineThenTheEndOfInput) {
  Pipe input;
  CommandLines commands(input.read.get());
  input.send("close\r\n\npart");
  input.send("ly\n");
  input.send("no line end");
  input.write.reset();

  std::vector<std::string> lines;
  ASSERT_TRUE(automation::waitUntil([&] {
    while (std::optional<std::string> line = commands.next()) lines.push_back(*line);
    return commands.ended();
  }));
  EXPECT_EQ(lines, (std::vector<std::string>{"close", "", "partly"}));
}

// A fault in another thread, were it left to the system, would under Wine start its debugger,
// which ends this process with exit code 0.
LONG WINAPI failTheTest(EXCEPTION_POINTERS* fault) {
  std::fprintf(stderr, "a thread faulted (exception %#lx): the test fails\n",
               static_cast<unsigned long>(fault->ExceptionRecord->ExceptionCode));
  std::fflush(stderr);
  ExitProcess(1);
}

// The reader's thread blocks in ReadFile and is never joined: input, or the end of input, may
// arrive once wmain has returned and the reader is destroyed. The memory the reader lay in is
// filled with a pattern then, and must stay so.
TEST(CommandLines, InputArrivingAfterTheReaderIsGoneTouchesNothingOfIt) {
  SetUnhandledExceptionFilter(&failTheTest);
  Pipe input;
  alignas(CommandLines) unsigned char place[sizeof(CommandLines)];
  auto* commands = new (place) CommandLines(input.read.get());
  commands->~CommandLines();
  std::memset(place, 0xDD, sizeof place);

  input.send("close\n");
  input.write.reset();
  auto untouched = [&] {
    for (unsigned char byte : place)
      if (byte != 0xDD) return false;
    return true;
  };
  // The reader's thread takes the line and the end at once; a second is more than enough.
  automation::waitUntil([&] { return !untouched(); }, 1s);
  EXPECT_TRUE(untouched()) << "the reader's thread wrote where the destroyed reader was";
}

}  // namespace
