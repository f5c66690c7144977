#include "bench/StopPoints.h"

#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

const unsigned char kLoop[2] = {0xEB, 0xFE};  // jmp to itself

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::vector<unsigned char> readFile(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + narrow(path));
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The PE file's headers and the file offset of an RVA.
class PeFile {
 public:
  explicit PeFile(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {
    auto* dos = at<IMAGE_DOS_HEADER>(0);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("not an exe");
    nt_ = at<IMAGE_NT_HEADERS32>(static_cast<std::size_t>(dos->e_lfanew));
    if (nt_->Signature != IMAGE_NT_SIGNATURE || nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
      throw std::runtime_error("not a 32-bit exe");
    std::size_t sections = static_cast<std::size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                           nt_->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i)
      sections_.push_back(*at<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER)));
  }

  const IMAGE_OPTIONAL_HEADER32& optional() const { return nt_->OptionalHeader; }
  const std::vector<IMAGE_SECTION_HEADER>& sections() const { return sections_; }

  template <class T>
  const T* at(std::size_t offset) const {
    if (offset + sizeof(T) > bytes_.size()) throw std::runtime_error("exe cut short");
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }
  template <class T>
  const T* atRva(std::uint32_t rva) const {
    return at<T>(offsetOf(rva));
  }
  std::string stringAtRva(std::uint32_t rva) const {
    std::size_t offset = offsetOf(rva);
    std::size_t end = offset;
    while (end < bytes_.size() && bytes_[end]) ++end;
    return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), end - offset);
  }

 private:
  std::size_t offsetOf(std::uint32_t rva) const {
    for (const IMAGE_SECTION_HEADER& s : sections_)
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return s.PointerToRawData + (rva - s.VirtualAddress);
    throw std::runtime_error("an RVA outside the exe's sections");
  }

  std::vector<unsigned char> bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

}  // namespace

ExeLayout::ExeLayout(const std::wstring& exePath, const std::wstring& mapPath) {
  PeFile pe(readFile(exePath));
  preferredBase_ = pe.optional().ImageBase;
  entryRva_ = pe.optional().AddressOfEntryPoint;
  imageSize_ = pe.optional().SizeOfImage;

  const IMAGE_DATA_DIRECTORY& imports = pe.optional().DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (std::uint32_t d = imports.VirtualAddress;; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* descriptor = pe.atRva<IMAGE_IMPORT_DESCRIPTOR>(d);
    if (!descriptor->Name) break;
    std::string dll = lower(pe.stringAtRva(descriptor->Name));
    std::uint32_t names = descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
    for (std::uint32_t i = 0;; ++i) {
      std::uint32_t thunk = *pe.atRva<std::uint32_t>(names + 4 * i);
      if (!thunk) break;
      if (thunk & IMAGE_ORDINAL_FLAG32) continue;
      importSlots_[dll + "!" + pe.stringAtRva(thunk + 2)] = descriptor->FirstThunk + 4 * i;
    }
  }

  // The map's own lines: "<section> 0xADDRESS 0xSIZE" for each output section, and
  // "0xADDRESS NAME" for each symbol (assignments hold " = ").
  std::ifstream map(mapPath.c_str());
  if (!map) throw std::runtime_error("cannot read the link map " + narrow(mapPath));
  const std::regex section(R"(^(\.\w+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s*$)");
  const std::regex symbol(R"(^\s+0x([0-9a-f]+)\s+([^0\s].*?)\s*$)");
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> mapSections;
  std::string line;
  std::smatch m;
  while (std::getline(map, line)) {
    if (std::regex_match(line, m, section)) {
      mapSections[m[1]] = {static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16)),
                           static_cast<std::uint32_t>(std::stoul(m[3], nullptr, 16))};
    } else if (std::regex_match(line, m, symbol) && m[2].str().find(" = ") == std::string::npos &&
               m[2].str().rfind("PROVIDE", 0) != 0) {
      std::uint32_t address = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
      if (address >= preferredBase_) functions_.emplace(m[2], address - preferredBase_);
    }
  }
  // The map must be this exe's: it names a function at the entry point, and has the exe's code
  // and each other section it lists where the exe has it. The map gives a section's size as
  // stored in the file, or in memory where nothing is stored.
  bool matches = std::any_of(functions_.begin(), functions_.end(),
                             [&](const auto& function) { return function.second == entryRva_; });
  for (const IMAGE_SECTION_HEADER& header : pe.sections()) {
    const char* raw = reinterpret_cast<const char*>(header.Name);
    std::string name(raw, strnlen(raw, sizeof header.Name));
    auto found = mapSections.find(name);
    if (found == mapSections.end()) {
      matches = matches && name != ".text";
      continue;
    }
    const auto& [address, size] = found->second;
    matches = matches && address == preferredBase_ + header.VirtualAddress &&
              (size == header.SizeOfRawData || size == header.Misc.VirtualSize);
  }
  if (!matches) throw std::runtime_error("the link map " + narrow(mapPath) + " is not the map of " + narrow(exePath));
}

std::uint32_t ExeLayout::functionRva(const std::string& name) const {
  auto found = functions_.find(name);
  if (found == functions_.end()) throw std::runtime_error("the link map has no function " + name);
  return found->second;
}

std::uint32_t ExeLayout::importSlotRva(const std::string& dll, const std::string& function) const {
  auto found = importSlots_.find(lower(dll) + "!" + function);
  if (found == importSlots_.end()) throw std::runtime_error("the exe does not import " + dll + "!" + function);
  return found->second;
}

StopPoint StopPoint::parse(const std::string& text) {
  StopPoint stop;
  if (text == "entry") return stop;
  if (text.rfind("at ", 0) == 0) stop.kind = Kind::At;
  else if (text.rfind("after ", 0) == 0) stop.kind = Kind::After;
  else throw std::runtime_error("a stop is entry, at NAME or after NAME, not: " + text);
  stop.name = text.substr(text.find(' ') + 1);
  if (stop.name.empty()) throw std::runtime_error("a stop without a name: " + text);
  return stop;
}

// ---- The program ----

StoppedProgram::StoppedProgram(const std::wstring& exePath, const ExeLayout& layout) : layout_(layout) {
  std::wstring directory = exePath.substr(0, exePath.find_last_of(L"\\/"));
  std::wstring commandLine = L"\"" + exePath + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      directory.c_str(), &startup, &info))
    throw std::runtime_error("CreateProcess failed");
  process_.reset(info.hProcess);
  thread_.reset(info.hThread);

  // Where the exe lies in the process: its process environment block says.
  auto query = reinterpret_cast<decltype(&::NtQueryInformationProcess)>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  if (!query || query(process_.get(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
    throw std::runtime_error("cannot find the program's process environment block");
  base_ = readWord(reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress) + 8);  // its ImageBaseAddress
  if (readWord(base_) % 0x10000 != IMAGE_DOS_SIGNATURE) throw std::runtime_error("the exe is not where the PEB says");
}

StoppedProgram::~StoppedProgram() {
  if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.get(), 99);
    WaitForSingleObject(process_.get(), 5000);
  }
}

void StoppedProgram::write(std::uintptr_t at, const void* bytes, std::size_t size) {
  SIZE_T written = 0;
  if (!WriteProcessMemory(process_.get(), reinterpret_cast<void*>(at), bytes, size, &written) || written != size)
    throw std::runtime_error("cannot write into the program");
  FlushInstructionCache(process_.get(), reinterpret_cast<void*>(at), size);
}

std::uint32_t StoppedProgram::readWord(std::uintptr_t at) const {
  std::uint32_t word = 0;
  SIZE_T read = 0;
  if (!ReadProcessMemory(process_.get(), reinterpret_cast<const void*>(at), &word, sizeof word, &read) ||
      read != sizeof word)
    throw std::runtime_error("cannot read the program's memory");
  return word;
}

void StoppedProgram::spinAt(std::uintptr_t at) {
  Patch patch{at, std::vector<unsigned char>(sizeof kLoop)};
  SIZE_T read = 0;
  if (!ReadProcessMemory(process_.get(), reinterpret_cast<const void*>(at), patch.original.data(), sizeof kLoop,
                         &read) ||
      read != sizeof kLoop)
    throw std::runtime_error("cannot read the program's code");
  write(at, kLoop, sizeof kLoop);
  patches_.push_back(std::move(patch));
}

void StoppedProgram::unspin(std::uintptr_t at) {
  for (auto patch = patches_.begin(); patch != patches_.end(); ++patch) {
    if (patch->address != at) continue;
    write(at, patch->original.data(), patch->original.size());
    patches_.erase(patch);
    return;
  }
}

CONTEXT StoppedProgram::waitUntilAt(std::uintptr_t at, double timeoutSeconds) {
  // Each look suspends the thread, which under Wine interrupts what it is doing (a signal): looks
  // are spaced more widely the longer it takes, up to 32 ms apart, so that a long way there is not
  // slowed down by them.
  DWORD started = GetTickCount(), interval = 1;
  for (;;) {
    if (!held_ && SuspendThread(thread_.get()) == static_cast<DWORD>(-1))
      throw std::runtime_error("cannot suspend the program's thread");
    held_ = true;
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (!GetThreadContext(thread_.get(), &context)) throw std::runtime_error("cannot read the program's thread");
    if (context.Eip == at) return context;
    resume(nullptr);
    if (WaitForSingleObject(process_.get(), interval) == WAIT_OBJECT_0) throw std::runtime_error("the program ended");
    interval = std::min<DWORD>(interval * 2, 32);
    if ((GetTickCount() - started) / 1000.0 > timeoutSeconds) {
      char where[96];
      std::snprintf(where, sizeof where, " (waited at %#lx, last seen at %#lx)", static_cast<unsigned long>(at),
                    static_cast<unsigned long>(context.Eip));
      throw std::runtime_error(std::string("the program did not get there") + where);
    }
  }
}

void StoppedProgram::resume(const CONTEXT* changed) {
  if (changed && !SetThreadContext(thread_.get(), changed)) throw std::runtime_error("cannot set the thread's context");
  if (ResumeThread(thread_.get()) == static_cast<DWORD>(-1)) throw std::runtime_error("cannot resume the program");
  held_ = false;
}

void StoppedProgram::runTo(const StopPoint& stop, double timeoutSeconds) {
  const std::uintptr_t loop = address(layout_.entryRva());
  if (stop.kind == StopPoint::Kind::Entry) {
    if (leftEntry_ || patches_.size()) throw std::runtime_error("entry must be the first stop");
    spinAt(loop);
    resume(nullptr);
    waitUntilAt(loop, timeoutSeconds);
    unspin(loop);
    return;
  }

  const bool needsLoop = stop.isImport() || stop.kind == StopPoint::Kind::After;
  if (needsLoop && !leftEntry_) throw std::runtime_error("a stop between entry and " + stop.name + " is needed");
  leftEntry_ = true;
  if (needsLoop) spinAt(loop);

  CONTEXT context;
  std::uintptr_t function = 0;  // where the thread goes once it is let on
  if (stop.isImport()) {
    // The exe's call through its import slot lands in the loop, with the return address pushed.
    std::size_t bang = stop.name.find('!');
    std::uintptr_t slot = address(layout_.importSlotRva(stop.name.substr(0, bang), stop.name.substr(bang + 1)));
    function = readWord(slot);
    std::uint32_t toLoop = static_cast<std::uint32_t>(loop);
    std::uint32_t original = static_cast<std::uint32_t>(function);
    write(slot, &toLoop, sizeof toLoop);
    resume(nullptr);
    context = waitUntilAt(loop, timeoutSeconds);
    write(slot, &original, sizeof original);
  } else {
    function = address(layout_.functionRva(stop.name));
    spinAt(function);
    resume(nullptr);
    context = waitUntilAt(function, timeoutSeconds);
    unspin(function);
  }
  context.Eip = static_cast<DWORD>(function);
  if (stop.kind == StopPoint::Kind::After) {
    // Returns into the loop instead of to its caller, which it goes on to afterwards.
    std::uintptr_t caller = readWord(context.Esp);
    std::uint32_t toLoop = static_cast<std::uint32_t>(loop);
    write(context.Esp, &toLoop, sizeof toLoop);
    resume(&context);
    context = waitUntilAt(loop, timeoutSeconds);
    context.Eip = static_cast<DWORD>(caller);
  }
  if (needsLoop) unspin(loop);
  // Held, with the context it goes on with: set now, so that resuming needs nothing more.
  if (!SetThreadContext(thread_.get(), &context)) throw std::runtime_error("cannot set the thread's context");
}

void StoppedProgram::release() {
  while (!patches_.empty()) unspin(patches_.back().address);
  if (held_) resume(nullptr);
}
