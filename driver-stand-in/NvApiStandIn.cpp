// A stand-in for the GPU driver's nvapi.dll, for tests and demos: it serves the three functions
// the program asks for, reports temperatures it is told to report, and logs every call so tests can
// check the exact protocol.
//
// Behaviour comes from the environment variable NVAPI_STAND_IN, read once when the DLL is loaded:
// `key=value` pairs separated by `;`, e.g. `temps=57,58,-3;gpus=2;log=C:\x\log.txt`.
//   temps=T1,T2,...   temperatures reported, one per successful read, cycling (at most 256).
//                     Without it: a gentle wave around 60 (for --simulated-gpu demos).
//   repeat=N          each temperature of temps is reported for N successful reads in a row
//                     (default 1): temps=57,58;repeat=25 changes once every 25 reads.
//   unserved=ID,...   interface ids the query returns null for (hex with 0x, or decimal).
//   gpus=N            physical GPUs, 0..64 (default 1), each with a distinct non-null handle.
//   sensors=N         sensors per GPU, 1..3 (default 1); sensor k reports the temperature + 15*k.
//   init=S enum=S read=S   status the call returns (default 0); a failing call does nothing else.
//   failfrom=N        every read from the Nth call on (1-based) fails with -1, record untouched.
//   readstatuses=S1,S2,...  status of each read call in turn, cycling (at most 256): 0,-1
//                     alternates good and failing reads, for soaks of both paths.
//   faultinit=1 faultenum=1   initialise / enumerate reads address 0: an access violation.
//   faultread=N       the Nth read call (1-based) reads address 0 before anything else.
//   selfhandledread=N the Nth read call reads address 0 under a handler of its own, which steps
//                     over the faulting instruction; the read then goes on as usual. A caller
//                     must never notice.
//   titles=CLASS      from the first initialise on, counts the title writes (WM_SETTEXT) that
//                     windows of class CLASS receive on the thread that initialised, and logs each
//                     one. The stand-in then stays loaded until the process ends.
//   log=PATH          appends one line per event (see tests/support/StandInDriver.h).
//   loadbyname=FILE   initialise loads FILE by its bare name, as a system DLL loads the DLLs it
//                     delegates to, logs the full path the loader took it from, and releases it.
// Unknown keys and bad values are ignored, numbers out of range are clamped.
//
// Like the real driver: enumerate and read before a successful initialise return -4 and write
// nothing; a read with a handle that is not one of its GPUs returns -101, with a record of another
// version -9, with a sensor index the GPU lacks -5.
//
// Only kernel32 is linked, and no heap is used: DllMain runs under the loader lock. user32, for
// titles=, is looked up at run time in initialise, never in DllMain.

#include <windows.h>

#include <cstdint>
#include <type_traits>

#include "sensor/NvApi.h"
#include "vcl/ThreadInformation.h"

using namespace nvapi;

namespace {

constexpr std::uint32_t kMaxTemps = 256;
constexpr std::uint32_t kMaxUnserved = 16;
constexpr int kMaxClassName = 256;
constexpr std::int32_t kSensorStep = 15;

struct Config {
  std::int32_t temps[kMaxTemps] = {};
  std::uint32_t tempCount = 0;  // 0: simulated wave
  std::uint32_t tempRepeat = 1;
  std::uint32_t unserved[kMaxUnserved] = {};
  std::uint32_t unservedCount = 0;
  std::uint32_t gpus = 1;
  std::uint32_t sensors = 1;
  NvAPI_Status initStatus = kOk;
  NvAPI_Status enumStatus = kOk;
  NvAPI_Status readStatus = kOk;
  NvAPI_Status readStatuses[kMaxTemps] = {};
  std::uint32_t readStatusCount = 0;  // 0: every read gets readStatus
  std::uint32_t failFrom = 0;  // 0: never
  bool faultInInitialize = false;
  bool faultInEnumerate = false;
  std::uint32_t faultOnRead = 0;        // 0: never
  std::uint32_t selfHandledOnRead = 0;  // 0: never
  wchar_t titleClass[kMaxClassName] = {};  // empty: title writes are not watched
  wchar_t logPath[MAX_PATH] = {};
  wchar_t loadByName[MAX_PATH] = {};  // empty: initialise loads nothing
};

Config config;
bool initialized = false;
std::uint32_t readCalls = 0;
std::uint32_t successfulReads = 0;
// The GPU handles are the addresses of these bytes: distinct, non-null and owned by the driver.
char gpuTokens[kMaxPhysicalGpus];

// ---- Text without the C runtime: fixed buffers only. ----

class Line {
 public:
  Line& text(const char* s) {
    while (*s) put(*s++);
    return *this;
  }
  Line& decimal(std::int64_t value) {
    if (value < 0) {
      put('-');
      return unsignedDecimal(static_cast<std::uint64_t>(-(value + 1)) + 1);
    }
    return unsignedDecimal(static_cast<std::uint64_t>(value));
  }
  Line& hex(std::uint32_t value) {
    text("0x");
    for (int shift = 28; shift >= 0; shift -= 4) put("0123456789ABCDEF"[(value >> shift) & 0xF]);
    return *this;
  }
  Line& pointer(const void* p) { return hex(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p))); }
  Line& field(const char* key) { return text(" ").text(key).text("="); }
  // Printable ASCII as it is; anything else, the space and the backslash too, as \uXXXX, so
  // that the text stays one field of the line.
  Line& escaped(const wchar_t* s, int maxLength) {
    for (int i = 0; i < maxLength && s[i]; ++i) {
      wchar_t c = s[i];
      if (c > L' ' && c < 0x7F && c != L'\\') {
        put(static_cast<char>(c));
        continue;
      }
      text("\\u");
      for (int shift = 12; shift >= 0; shift -= 4) put("0123456789ABCDEF"[(c >> shift) & 0xF]);
    }
    return *this;
  }

  // Ends the line; there is always room for its line break.
  void finish() {
    buffer_[length_++] = '\r';
    buffer_[length_++] = '\n';
  }
  const char* data() const { return buffer_; }
  DWORD size() const { return length_; }

 private:
  // Digits from a 32-bit value only: 64-bit division would need the compiler's runtime helpers.
  Line& unsignedDecimal(std::uint64_t value) {
    std::uint32_t small = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + small % 10);
      small /= 10;
    } while (small != 0);
    while (n > 0) put(digits[--n]);
    return *this;
  }
  void put(char c) {
    if (length_ < sizeof(buffer_) - 2) buffer_[length_++] = c;
  }

  char buffer_[4096];
  DWORD length_ = 0;
};

// Opened, appended and closed per line, so a reader (or another process) sees each line at once.
void writeLog(Line& line) {
  if (config.logPath[0] == L'\0') return;
  line.finish();
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE file = CreateFileW(config.logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line.data(), line.size(), &written, nullptr);
      CloseHandle(file);
      return;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return;
    Sleep(2);
  }
}

// Every line says when it was written (ms=, the system's millisecond tick count), so that rates
// can be measured from the log, however slowly a reader looks.
Line event(const char* name) {
  Line line;
  line.text(name).field("pid").decimal(GetCurrentProcessId()).field("ms").decimal(GetTickCount());
  return line;
}

// ---- Reading the configuration. ----

bool isSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

// A view of part of the variable's text.
struct Span {
  const wchar_t* begin;
  const wchar_t* end;

  Span trimmed() const {
    Span s = *this;
    while (s.begin < s.end && isSpace(*s.begin)) ++s.begin;
    while (s.end > s.begin && isSpace(s.end[-1])) --s.end;
    return s;
  }
  bool equalsIgnoringCase(const char* word) const {
    const wchar_t* p = begin;
    for (; *word; ++word, ++p) {
      if (p == end) return false;
      wchar_t c = *p >= L'A' && *p <= L'Z' ? static_cast<wchar_t>(*p - L'A' + L'a') : *p;
      if (c != static_cast<wchar_t>(*word)) return false;
    }
    return p == end;
  }
};

// Decimal with an optional sign, or hex with 0x; false for anything else. Clamped to 32 bits.
bool parseNumber(Span span, std::int64_t& out) {
  Span s = span.trimmed();
  bool negative = false;
  if (s.begin < s.end && (*s.begin == L'-' || *s.begin == L'+')) negative = *s.begin++ == L'-';
  std::uint32_t base = 10;
  if (s.end - s.begin > 2 && s.begin[0] == L'0' && (s.begin[1] == L'x' || s.begin[1] == L'X')) {
    base = 16;
    s.begin += 2;
  }
  if (s.begin == s.end) return false;
  std::uint64_t value = 0;
  for (const wchar_t* p = s.begin; p < s.end; ++p) {
    std::uint32_t digit;
    if (*p >= L'0' && *p <= L'9') digit = static_cast<std::uint32_t>(*p - L'0');
    else if (base == 16 && *p >= L'a' && *p <= L'f') digit = static_cast<std::uint32_t>(*p - L'a' + 10);
    else if (base == 16 && *p >= L'A' && *p <= L'F') digit = static_cast<std::uint32_t>(*p - L'A' + 10);
    else return false;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull + 1;  // saturate, clamped below
  }
  std::int64_t signedValue = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  // Statuses and temperatures are signed; ids may use all 32 bits (read back as unsigned).
  if (signedValue < INT32_MIN) signedValue = INT32_MIN;
  if (signedValue > static_cast<std::int64_t>(UINT32_MAX)) signedValue = UINT32_MAX;
  out = signedValue;
  return true;
}

std::int32_t clampToInt32(std::int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v); }

std::uint32_t clampTo(std::int64_t v, std::uint32_t low, std::uint32_t high) {
  if (v < low) return low;
  if (v > high) return high;
  return static_cast<std::uint32_t>(v);
}

// Calls each(item) for the comma-separated items of a list.
template <class Each>
void forEachItem(Span list, Each each) {
  const wchar_t* start = list.begin;
  for (const wchar_t* p = list.begin; p <= list.end; ++p) {
    if (p == list.end || *p == L',') {
      each(Span{start, p});
      start = p + 1;
    }
  }
}

// The text into a fixed buffer with its terminator; a text too long for it is ignored.
template <int N>
void copyText(Span text, wchar_t (&buffer)[N]) {
  if (text.end - text.begin >= N) return;
  int n = 0;
  for (const wchar_t* p = text.begin; p < text.end; ++p) buffer[n++] = *p;
  buffer[n] = L'\0';
}

void applySetting(Span key, Span value) {
  std::int64_t number = 0;
  if (key.equalsIgnoringCase("temps")) {
    config.tempCount = 0;
    forEachItem(value, [](Span item) {
      std::int64_t t = 0;
      if (config.tempCount < kMaxTemps && parseNumber(item, t)) config.temps[config.tempCount++] = clampToInt32(t);
    });
  } else if (key.equalsIgnoringCase("unserved")) {
    config.unservedCount = 0;
    forEachItem(value, [](Span item) {
      std::int64_t id = 0;
      if (config.unservedCount < kMaxUnserved && parseNumber(item, id))
        config.unserved[config.unservedCount++] = static_cast<std::uint32_t>(id);
    });
  } else if (key.equalsIgnoringCase("gpus")) {
    if (parseNumber(value, number)) config.gpus = clampTo(number, 0, kMaxPhysicalGpus);
  } else if (key.equalsIgnoringCase("sensors")) {
    if (parseNumber(value, number)) config.sensors = clampTo(number, 1, kMaxThermalSensorsPerGpu);
  } else if (key.equalsIgnoringCase("init")) {
    if (parseNumber(value, number)) config.initStatus = static_cast<NvAPI_Status>(number);
  } else if (key.equalsIgnoringCase("enum")) {
    if (parseNumber(value, number)) config.enumStatus = static_cast<NvAPI_Status>(number);
  } else if (key.equalsIgnoringCase("read")) {
    if (parseNumber(value, number)) config.readStatus = static_cast<NvAPI_Status>(number);
  } else if (key.equalsIgnoringCase("readstatuses")) {
    config.readStatusCount = 0;
    forEachItem(value, [](Span item) {
      std::int64_t s = 0;
      if (config.readStatusCount < kMaxTemps && parseNumber(item, s))
        config.readStatuses[config.readStatusCount++] = static_cast<NvAPI_Status>(s);
    });
  } else if (key.equalsIgnoringCase("failfrom")) {
    if (parseNumber(value, number)) config.failFrom = clampTo(number, 0, UINT32_MAX);
  } else if (key.equalsIgnoringCase("faultinit")) {
    if (parseNumber(value, number)) config.faultInInitialize = number != 0;
  } else if (key.equalsIgnoringCase("faultenum")) {
    if (parseNumber(value, number)) config.faultInEnumerate = number != 0;
  } else if (key.equalsIgnoringCase("faultread")) {
    if (parseNumber(value, number)) config.faultOnRead = clampTo(number, 0, UINT32_MAX);
  } else if (key.equalsIgnoringCase("selfhandledread")) {
    if (parseNumber(value, number)) config.selfHandledOnRead = clampTo(number, 0, UINT32_MAX);
  } else if (key.equalsIgnoringCase("repeat")) {
    if (parseNumber(value, number)) config.tempRepeat = clampTo(number, 1, UINT32_MAX);
  } else if (key.equalsIgnoringCase("titles")) {
    copyText(value.trimmed(), config.titleClass);
  } else if (key.equalsIgnoringCase("log")) {
    copyText(value.trimmed(), config.logPath);
  } else if (key.equalsIgnoringCase("loadbyname")) {
    copyText(value.trimmed(), config.loadByName);
  }
}

void readConfig() {
  static wchar_t text[8192];
  DWORD length = GetEnvironmentVariableW(L"NVAPI_STAND_IN", text, sizeof(text) / sizeof(text[0]));
  if (length == 0 || length >= sizeof(text) / sizeof(text[0])) return;
  const wchar_t* end = text + length;
  const wchar_t* start = text;
  for (const wchar_t* p = text; p <= end; ++p) {
    if (p != end && *p != L';') continue;
    const wchar_t* equals = start;
    while (equals < p && *equals != L'=') ++equals;
    if (equals < p) applySetting(Span{start, equals}.trimmed(), Span{equals + 1, p});
    start = p + 1;
  }
}

void logAttach() {
  Line line = event("attach");
  // A 32-bit program can only ever load the 32-bit build; the 64-bit one says so if it is entered.
  line.field("bits").decimal(sizeof(void*) * 8);
  line.field("gpus").decimal(config.gpus).field("sensors").decimal(config.sensors).field("temps");
  if (config.tempCount == 0) line.text("wave");
  for (std::uint32_t i = 0; i < config.tempCount; ++i) (i ? line.text(",") : line).decimal(config.temps[i]);
  line.field("repeat").decimal(config.tempRepeat).field("titles");
  if (config.titleClass[0] == L'\0') line.text("none");
  else line.escaped(config.titleClass, kMaxClassName);
  line.field("unserved");
  if (config.unservedCount == 0) line.text("none");
  for (std::uint32_t i = 0; i < config.unservedCount; ++i) (i ? line.text(",") : line).hex(config.unserved[i]);
  line.field("init").decimal(config.initStatus).field("enum").decimal(config.enumStatus);
  line.field("read").decimal(config.readStatus).field("failfrom").decimal(config.failFrom);
  line.field("faultinit").decimal(config.faultInInitialize).field("faultenum").decimal(config.faultInEnumerate);
  line.field("faultread").decimal(config.faultOnRead).field("selfhandledread").decimal(config.selfHandledOnRead);
  writeLog(line);
}

// ---- Faults, as a driver in trouble raises them. ----

// Reads address 0 with an instruction of known length (A1 00000000: mov eax, [0]), so that a
// handler can step over it. Written in assembly so that the compiler cannot drop or move it.
void readAddressZero() { __asm__ __volatile__("movl 0, %%eax" ::: "eax", "memory"); }
constexpr DWORD kReadAddressZeroLength = 5;

// Logged before the fault: the call never returns to write its own line.
void faultNow(const char* where, std::uint32_t call) {
  Line line = event("fault");
  line.field("in").text(where).field("call").decimal(call).field("handled").text("no");
  writeLog(line);
  readAddressZero();
}

// The handler of the stand-in's own frame: steps over the faulting read and carries on.
// (x86 only: the 64-bit build, which exists only to be found where a 32-bit program must not look,
// has no handler chain on the stack and never gets here.)
EXCEPTION_DISPOSITION __cdecl stepOverFault(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
#if defined(__i386__)
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  const auto* instruction = reinterpret_cast<const unsigned char*>(context->Eip);
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || instruction[0] != 0xA1) return ExceptionContinueSearch;
  context->Eip += kReadAddressZeroLength;
  return ExceptionContinueExecution;
#else
  (void)record, (void)context;
  return ExceptionContinueSearch;
#endif
}

// A fault that the driver raises and handles inside its own code, with a frame of its own on the
// thread's handler chain for the length of the faulting read.
void faultAndHandleIt(std::uint32_t call) {
  Line line = event("fault");
  line.field("in").text("read").field("call").decimal(call).field("handled").text("yes");
  writeLog(line);
  EXCEPTION_REGISTRATION_RECORD frame;
  pushHandlerFrame(frame, reinterpret_cast<PEXCEPTION_ROUTINE>(&stepOverFault));
  readAddressZero();
  popHandlerFrame(frame);
}

// ---- Title writes, watched on the thread that initialises (the program's window thread). ----

// A function of user32, looked up by its name and typed as its header declares it: the stand-in
// links kernel32 only.
#define USER32_FUNCTION(user32, function) \
  reinterpret_cast<decltype(&::function)>(reinterpret_cast<void (*)()>(GetProcAddress((user32), #function)))

struct TitleWatch {
  bool started = false;
  HHOOK hook = nullptr;
  decltype(&CallNextHookEx) callNextHook = nullptr;
  decltype(&GetClassNameW) getClassName = nullptr;
  std::uint32_t writes = 0;
};
TitleWatch titleWatch;

bool isWatchedWindow(HWND window) {
  wchar_t name[kMaxClassName] = {};
  if (titleWatch.getClassName(window, name, kMaxClassName) == 0) return false;
  for (int i = 0; i < kMaxClassName; ++i) {
    if (name[i] != config.titleClass[i]) return false;
    if (name[i] == L'\0') return true;
  }
  return false;
}

// Sees every message sent to a window of the thread, before its window procedure does.
LRESULT CALLBACK watchSentMessage(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == WM_SETTEXT && isWatchedWindow(sent->hwnd)) {
      Line line = event("title");
      line.field("count").decimal(++titleWatch.writes).field("window").pointer(sent->hwnd).field("text");
      if (const auto* text = reinterpret_cast<const wchar_t*>(sent->lParam)) line.escaped(text, 512);
      writeLog(line);
    }
  }
  return titleWatch.callNextHook(titleWatch.hook, code, wParam, lParam);
}

void watchTitleWrites() {
  if (config.titleClass[0] == L'\0' || titleWatch.started) return;
  titleWatch.started = true;
  HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  auto setHook = USER32_FUNCTION(user32, SetWindowsHookExW);
  titleWatch.callNextHook = USER32_FUNCTION(user32, CallNextHookEx);
  titleWatch.getClassName = USER32_FUNCTION(user32, GetClassNameW);
  // The hook must not outlive the code it calls: pinned, the stand-in is never unloaded.
  HMODULE self = nullptr;
  bool pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                   reinterpret_cast<LPCWSTR>(&watchSentMessage), &self);
  if (setHook && titleWatch.callNextHook && titleWatch.getClassName && pinned)
    titleWatch.hook = setHook(WH_CALLWNDPROC, &watchSentMessage, nullptr, GetCurrentThreadId());
  Line line = event("watch");
  line.field("thread").decimal(GetCurrentThreadId()).field("class").escaped(config.titleClass, kMaxClassName);
  line.field("hooked").text(titleWatch.hook ? "yes" : "no");
  writeLog(line);
}

// ---- The driver functions. ----

// The temperature of the next successful read: the configured sequence, or a slow triangle wave
// between 55 and 65 that a window updated every 200 ms shows as a gently drifting value.
std::int32_t nextTemperature() {
  std::uint32_t n = successfulReads++;
  if (config.tempCount != 0) return config.temps[(n / config.tempRepeat) % config.tempCount];
  std::int32_t phase = static_cast<std::int32_t>(n % 40);
  return 60 + (phase < 20 ? phase / 2 : (40 - phase) / 2) - 5;
}

int gpuIndexOf(NvPhysicalGpuHandle handle) {
  for (std::uint32_t i = 0; i < config.gpus; ++i)
    if (handle == reinterpret_cast<NvPhysicalGpuHandle>(&gpuTokens[i])) return static_cast<int>(i);
  return -1;
}

// Loads the configured file by bare name and logs where the loader found it: the process's DLL
// search as a system DLL meets it. The path is the line's last field and may hold spaces.
void loadByBareName() {
  if (config.loadByName[0] == L'\0') return;
  HMODULE module = LoadLibraryW(config.loadByName);
  DWORD error = module ? 0 : GetLastError();
  wchar_t path[MAX_PATH] = {};
  if (module) GetModuleFileNameW(module, path, MAX_PATH);
  char utf8[3 * MAX_PATH + 1] = {};
  WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof(utf8), nullptr, nullptr);
  Line line = event("loadbyname");
  line.field("error").decimal(error).field("path").text(module ? utf8 : "none");
  writeLog(line);
  if (module) FreeLibrary(module);
}

NvAPI_Status __cdecl initialize() {
  if (config.faultInInitialize) faultNow("initialize", 1);
  loadByBareName();
  NvAPI_Status status = config.initStatus;
  if (status == kOk) initialized = true;
  Line line = event("initialize");
  line.field("status").decimal(status);
  writeLog(line);
  watchTitleWrites();
  return status;
}

NvAPI_Status __cdecl enumPhysicalGpus(NvPhysicalGpuHandle* handles, std::uint32_t* count) {
  if (config.faultInEnumerate) faultNow("enumerate", 1);
  NvAPI_Status status = kOk;
  if (!initialized) status = kApiNotInitialized;
  else if (!handles || !count) status = kInvalidArgument;
  else if (config.enumStatus != kOk) status = config.enumStatus;
  if (status == kOk) {
    for (std::uint32_t i = 0; i < config.gpus; ++i) handles[i] = reinterpret_cast<NvPhysicalGpuHandle>(&gpuTokens[i]);
    *count = config.gpus;
  }
  Line line = event("enumerate");
  line.field("handles").pointer(handles).field("count").pointer(count).field("status").decimal(status);
  line.field("written");
  if (status == kOk) line.decimal(config.gpus);
  else line.text("none");
  writeLog(line);
  return status;
}

NvAPI_Status __cdecl getThermalSettings(NvPhysicalGpuHandle gpu, std::uint32_t sensorIndex,
                                        NV_GPU_THERMAL_SETTINGS* settings) {
  std::uint32_t call = ++readCalls;
  if (call == config.faultOnRead) faultNow("read", call);
  if (call == config.selfHandledOnRead) faultAndHandleIt(call);
  int gpuIndex = gpuIndexOf(gpu);

  Line line = event("read");
  line.field("call").decimal(call).field("handle").pointer(gpu).field("gpu");
  if (gpuIndex < 0) line.text("unknown");
  else line.decimal(gpuIndex);
  line.field("sensor").decimal(sensorIndex).field("record").pointer(settings);
  if (settings) {
    line.field("version").hex(settings->version).field("count").decimal(settings->count);
    line.field("controller").decimal(settings->sensor[0].controller).field("target").decimal(settings->sensor[0].target);
  }

  NvAPI_Status status = kOk;
  if (!initialized) status = kApiNotInitialized;
  else if (gpuIndex < 0) status = kExpectedPhysicalGpuHandle;
  else if (!settings) status = kInvalidArgument;
  else if (settings->version != kThermalSettingsVersion1) status = kIncompatibleStructVersion;
  else if (sensorIndex >= config.sensors) status = kInvalidArgument;
  else if (config.readStatus != kOk) status = config.readStatus;
  else if (config.readStatusCount != 0 && config.readStatuses[(call - 1) % config.readStatusCount] != kOk)
    status = config.readStatuses[(call - 1) % config.readStatusCount];
  else if (config.failFrom != 0 && call >= config.failFrom) status = kError;

  line.field("status").decimal(status).field("written");
  if (status == kOk) {
    std::int32_t temperature = nextTemperature();
    settings->count = config.sensors;
    for (std::uint32_t k = 0; k < config.sensors; ++k) {
      auto& sensor = settings->sensor[k];
      sensor.controller = 1;  // internal to the GPU
      sensor.defaultMinTemp = 0;
      sensor.defaultMaxTemp = 127;
      sensor.currentTemp = temperature + kSensorStep * static_cast<std::int32_t>(k);
      sensor.target = kThermalTargetGpu;
      (k ? line.text(",") : line).decimal(sensor.currentTemp);
    }
  } else {
    line.text("none");
  }
  writeLog(line);
  return status;
}

// Each function is checked against the type the program calls it through.
constexpr InitializeFn kInitialize = &initialize;
constexpr EnumPhysicalGpusFn kEnumPhysicalGpus = &enumPhysicalGpus;
constexpr GetThermalSettingsFn kGetThermalSettings = &getThermalSettings;

bool isUnserved(std::uint32_t id) {
  for (std::uint32_t i = 0; i < config.unservedCount; ++i)
    if (config.unserved[i] == id) return true;
  return false;
}

void* queryInterface(std::uint32_t id) {
  void* function = nullptr;
  if (!isUnserved(id)) {
    if (id == kInitializeId) function = reinterpret_cast<void*>(kInitialize);
    else if (id == kEnumPhysicalGpusId) function = reinterpret_cast<void*>(kEnumPhysicalGpus);
    else if (id == kGetThermalSettingsId) function = reinterpret_cast<void*>(kGetThermalSettings);
  }
  Line line = event("query");
  line.field("id").hex(id).field("served").text(function ? "yes" : "no");
  writeLog(line);
  return function;
}

}  // namespace

#ifndef STAND_IN_WITHOUT_QUERY_EXPORT
extern "C" __declspec(dllexport) void* __cdecl nvapi_QueryInterface(std::uint32_t interfaceId) {
  return queryInterface(interfaceId);
}
static_assert(std::is_same_v<decltype(&nvapi_QueryInterface), QueryInterfaceFn>);
#else
// Nothing is exported, yet the functions stay as they are, so both builds behave alike.
[[maybe_unused]] void* (*const unexportedQuery)(std::uint32_t) = &queryInterface;
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    readConfig();
    logAttach();
  } else if (reason == DLL_PROCESS_DETACH) {
    // A null reserved pointer means FreeLibrary unloaded us; otherwise the process is ending.
    Line line = event("detach");
    line.field("reason").text(reserved == nullptr ? "FreeLibrary" : "exit");
    writeLog(line);
  }
  return TRUE;
}
