#include "tests/support/StandInDriver.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

std::optional<std::wstring> currentConfig() {
  DWORD needed = GetEnvironmentVariableW(kConfigVariable, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  DWORD length = GetEnvironmentVariableW(kConfigVariable, value.data(), needed);
  if (length >= needed) return std::nullopt;
  value.resize(length);
  return value;
}

void setConfig(const std::optional<std::wstring>& config) {
  SetEnvironmentVariableW(kConfigVariable, config && !config->empty() ? config->c_str() : nullptr);
  // The C runtime keeps a copy of its own for _wgetenv and for the programs it spawns.
  _wputenv_s(kConfigVariable, config ? config->c_str() : L"");
}

LogEntry parseLine(const std::string& line) {
  LogEntry entry;
  entry.line = line;
  std::istringstream words(line);
  words >> entry.event;
  std::string word;
  while (words >> word) {
    size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    entry.fields[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return entry;
}

}  // namespace

void configure(const std::wstring& config) { setConfig(config); }

ScopedConfig::ScopedConfig(const std::wstring& config) : previous_(currentConfig()) { setConfig(config); }

ScopedConfig::~ScopedConfig() { setConfig(previous_); }

std::wstring uniqueLogPath() {
  static std::atomic<unsigned> counter{0};
  wchar_t directory[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  std::wstring path(directory, length <= MAX_PATH ? length : 0);
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path += L"nvapi-stand-in-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) +
          L"-" + std::to_wstring(counter++) + L".log";
  DeleteFileW(path.c_str());
  return path;
}

std::string LogEntry::text(const std::string& key) const {
  auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

std::wstring LogEntry::unescaped(const std::string& key) const {
  std::string value = text(key);
  std::wstring out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value.compare(i, 2, "\\u") == 0 && i + 6 <= value.size()) {
      out += static_cast<wchar_t>(std::stoul(value.substr(i + 2, 4), nullptr, 16));
      i += 5;
    } else {
      out += static_cast<wchar_t>(static_cast<unsigned char>(value[i]));
    }
  }
  return out;
}

std::optional<std::int64_t> LogEntry::number(const std::string& key) const {
  std::string value = text(key);
  if (value.empty()) return std::nullopt;
  bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  const char* begin = value.c_str();
  char* end = nullptr;
  long long parsed = std::strtoll(begin, &end, hex ? 16 : 10);
  if (end == begin || *end != '\0') return std::nullopt;
  return parsed;
}

DWORD LogEntry::processId() const { return static_cast<DWORD>(number("pid").value_or(0)); }

std::vector<LogEntry> readLog(const std::wstring& path) {
  std::vector<LogEntry> entries;
  // Shared with the stand-in, which may be appending at this moment: whole lines only.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return entries;
  std::string content;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) content.append(chunk, got);
  CloseHandle(file);

  size_t start = 0;
  for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) entries.push_back(parseLine(line));
  }
  return entries;
}

TemporaryLog::TemporaryLog() : path_(uniqueLogPath()) {}

TemporaryLog::~TemporaryLog() { DeleteFileW(path_.c_str()); }

std::wstring TemporaryLog::configEntry() const { return L"log=" + path_; }

std::vector<LogEntry> eventsNamed(const std::vector<LogEntry>& log, std::string_view event) {
  std::vector<LogEntry> found;
  for (const LogEntry& entry : log)
    if (entry.event == event) found.push_back(entry);
  return found;
}

std::size_t countOf(const std::vector<LogEntry>& log, std::string_view event) {
  return eventsNamed(log, event).size();
}

std::vector<LogEntry> ofProcess(const std::vector<LogEntry>& log, DWORD processId) {
  std::vector<LogEntry> found;
  for (const LogEntry& entry : log)
    if (entry.processId() == processId) found.push_back(entry);
  return found;
}

std::vector<std::uint32_t> queriedIds(const std::vector<LogEntry>& log) {
  std::vector<std::uint32_t> ids;
  for (const LogEntry& query : eventsNamed(log, "query"))
    ids.push_back(static_cast<std::uint32_t>(query.number("id").value_or(0)));
  return ids;
}

std::vector<std::string> eventSequence(const std::vector<LogEntry>& log) {
  std::vector<std::string> names;
  for (const LogEntry& entry : log) names.push_back(entry.event);
  return names;
}

std::optional<std::size_t> detachIndex(const std::vector<LogEntry>& log) {
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].event == "detach") return i;
  return std::nullopt;
}

std::optional<std::string> loadedByNamePath(const std::vector<LogEntry>& log) {
  std::vector<LogEntry> loads = eventsNamed(log, "loadbyname");
  if (loads.empty()) return std::nullopt;
  const std::string marker = " path=";
  size_t at = loads.front().line.find(marker);
  if (at == std::string::npos) return std::nullopt;
  return loads.front().line.substr(at + marker.size());
}

std::optional<std::string> detachReason(const std::vector<LogEntry>& log) {
  std::optional<std::size_t> index = detachIndex(log);
  if (!index) return std::nullopt;
  return log[*index].text("reason");
}

}  // namespace standin
