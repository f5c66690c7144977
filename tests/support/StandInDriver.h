#pragma once
// Driving the driver stand-in (driver-stand-in/NvApiStandIn.cpp) from tests: telling it how to
// behave, and reading back what the program did with it.
//
// The stand-in reads the environment variable NVAPI_STAND_IN once, when it is loaded:
// `key=value` pairs separated by `;`:
//   temps=57,58,-3   temperatures of successive successful reads, cycling (default: a wave around 60)
//   repeat=N         each temperature for N successful reads in a row (default 1)
//   unserved=0xE3640A56,...  interface ids the query returns null for
//   gpus=N (0..64, default 1)   sensors=N (1..3, default 1; sensor k reports temperature + 15*k)
//   init=S enum=S read=S        status those calls return (default 0)
//   failfrom=N       reads from the Nth call on (1-based) fail with -1 and write nothing
//   readstatuses=0,-1  status of each read call in turn, cycling (0,-1: good and failing alternate)
//   titles=CLASS     counts and logs each title write (WM_SETTEXT) that a window of class CLASS
//                    receives on the thread that called initialise; the stand-in is then pinned
//   log=PATH         where to append the log
//   loadbyname=FILE  initialise loads FILE by its bare name and logs the full path it got
// A process started after configure() inherits the setting.
//
// The log has one line per event: the event's name, then space-separated key=value fields, the
// first of them always the writing process's id (pid=), since child processes share the log, and
// the second when it was written (ms=, GetTickCount in the writing process):
//   attach pid=P ms=T bits=32|64 gpus=N sensors=N temps=57,58|wave repeat=N titles=CLASS|none
//          unserved=0x..,..|none init=S enum=S read=S failfrom=N ...
//   query pid=P id=0x0150E828 served=yes|no
//   initialize pid=P status=S
//   watch pid=P thread=TID class=CLASS hooked=yes|no      (titles= only, after the first initialize)
//   title pid=P count=N window=0x.. text=GPU\u0020...      (titles= only: N counts the writes so far;
//            text: printable ASCII as is, anything else, the space and backslash too, as \uXXXX)
//   enumerate pid=P handles=0x.. count=0x.. status=S written=N|none
//   read pid=P call=N handle=0x.. gpu=I|unknown sensor=I record=0x.. version=0x.. count=N
//        controller=C target=T status=S written=57[,72,...]|none
//            (version, count, controller, target: the record as the caller passed it in;
//             written: the currentTemp of each sensor written, or none)
//   loadbyname pid=P error=E path=C:\..\FILE|none   (before initialize's line; E is GetLastError, 0
//        when loaded; the path runs to the end of the line and may hold spaces: see loadedByNamePath)
//   detach pid=P reason=FreeLibrary|exit
// Statuses: 0 success, -1 error, -4 not initialised, -5 invalid argument, -9 wrong record version,
// -101 not one of its GPUs. Addresses and ids are 0x followed by 8 hex digits.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

inline constexpr const wchar_t* kConfigVariable = L"NVAPI_STAND_IN";

// Sets NVAPI_STAND_IN for this process and the processes it starts from now on; an empty
// config removes the variable.
void configure(const std::wstring& config);

// Sets the variable for its lifetime and restores the previous value after.
class ScopedConfig {
 public:
  explicit ScopedConfig(const std::wstring& config);
  ~ScopedConfig();
  ScopedConfig(const ScopedConfig&) = delete;
  ScopedConfig& operator=(const ScopedConfig&) = delete;

 private:
  std::optional<std::wstring> previous_;
};

// A path in %TEMP% that no file has yet, unique to this process and call.
std::wstring uniqueLogPath();

// One line of the log.
struct LogEntry {
  std::string event;  // attach, query, initialize, enumerate, read, detach
  std::map<std::string, std::string> fields;
  std::string line;  // as written, for failure messages

  // The field's text, or "" when the line has none.
  std::string text(const std::string& key) const;
  // The field's text with each \uXXXX turned back into its character (text= of a title line).
  std::wstring unescaped(const std::string& key) const;
  // The field as a number (decimal, possibly negative, or 0x hex); nullopt when absent or not a number.
  std::optional<std::int64_t> number(const std::string& key) const;
  DWORD processId() const;
};

// The log's lines in order; empty when the file does not exist.
std::vector<LogEntry> readLog(const std::wstring& path);

// A log file of its own for one test: its path goes into the config (`log=` + path()), and the
// file is deleted when it goes out of scope.
class TemporaryLog {
 public:
  TemporaryLog();
  ~TemporaryLog();
  TemporaryLog(const TemporaryLog&) = delete;
  TemporaryLog& operator=(const TemporaryLog&) = delete;

  const std::wstring& path() const noexcept { return path_; }
  // "log=<path>", to append to a config.
  std::wstring configEntry() const;
  std::vector<LogEntry> entries() const { return readLog(path_); }

 private:
  std::wstring path_;
};

// ---- Questions tests ask of a log. ----

std::vector<LogEntry> eventsNamed(const std::vector<LogEntry>& log, std::string_view event);
std::size_t countOf(const std::vector<LogEntry>& log, std::string_view event);
std::vector<LogEntry> ofProcess(const std::vector<LogEntry>& log, DWORD processId);
// The ids asked for, in order.
std::vector<std::uint32_t> queriedIds(const std::vector<LogEntry>& log);
// Names of the events in order, e.g. {"attach", "query", "query", "query", "initialize", ...}.
std::vector<std::string> eventSequence(const std::vector<LogEntry>& log);
// Position of the first detach in the log, if there is one.
std::optional<std::size_t> detachIndex(const std::vector<LogEntry>& log);
// The full path of the first loadbyname line, spaces and all; nullopt without one, "none" when
// the file was not found.
std::optional<std::string> loadedByNamePath(const std::vector<LogEntry>& log);
// reason= of the first detach: "FreeLibrary" (the library was released) or "exit" (the process ended).
std::optional<std::string> detachReason(const std::vector<LogEntry>& log);

}  // namespace standin
