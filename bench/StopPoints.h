#pragma once
// Runs a program this process starts from one known point of its code to the next, and holds it
// there while its memory is read: the exe's entry point, one of its own functions (entered, or
// returned from), or one of the system functions it imports (called, or returned from). The
// program carries nothing for this: the exe measured is the exe shipped, and the points are found
// in the link map the linker writes beside it (ld -Map) and in the exe's import table.
//
// How it holds the program: the two bytes "jmp to itself" (EB FE) are written where the program's
// one thread will arrive, and the thread's instruction pointer is watched until it is there. Then
// the bytes are put back and the thread goes on. A return is caught by having the function return
// to such a loop instead of its caller, a call of an import by pointing the exe's import slot at
// one; the loop they share is written over the exe's entry point, which runs once, at the start,
// and never again. Nothing is added to the program's memory but the pages so written (the copy
// that a write to a page of a mapped file makes), a few at most.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vcl/Win32Handles.h"

// Where the exe's functions and import slots are, relative to its base.
class ExeLayout {
 public:
  // EXE as the linker wrote it; MAP the link map written by the same link. Throws if the map does
  // not describe this exe (another build's map).
  ExeLayout(const std::wstring& exePath, const std::wstring& mapPath);

  std::uint32_t entryRva() const { return entryRva_; }
  std::uint32_t imageSize() const { return imageSize_; }
  // A function as the map names it (demangled): "wWinMain@16", "TForm::CreateWindowForForm()".
  std::uint32_t functionRva(const std::string& name) const;
  // The slot of the import table through which the exe calls DLL!FUNCTION.
  std::uint32_t importSlotRva(const std::string& dll, const std::string& function) const;

 private:
  std::uint32_t preferredBase_ = 0, entryRva_ = 0, imageSize_ = 0;
  std::map<std::string, std::uint32_t> functions_;                 // name -> RVA
  std::map<std::string, std::uint32_t> importSlots_;               // "dll!function", dll lower-case -> RVA
};

// One point to stop at:
//   entry            the exe's entry point: the exe and its imports loaded and initialised
//   at NAME          NAME entered; for DLL!FUNCTION, the exe's call of it made, before it runs
//   after NAME       the first call of NAME returned
// The first stop must be entry, and a stop at or after DLL!FUNCTION or after a function must come
// after another stop than entry (the loop they use is written over the entry point, which the
// program must have left by then).
struct StopPoint {
  enum class Kind { Entry, At, After };
  Kind kind = Kind::Entry;
  std::string name;  // empty for entry
  bool isImport() const { return name.find('!') != std::string::npos; }
  static StopPoint parse(const std::string& text);  // throws on a malformed one
};

class StoppedProgram {
 public:
  // Starts EXE with its folder as the working directory, held before any of its code has run.
  StoppedProgram(const std::wstring& exePath, const ExeLayout& layout);
  ~StoppedProgram();  // ends the program if it still runs
  StoppedProgram(const StoppedProgram&) = delete;
  StoppedProgram& operator=(const StoppedProgram&) = delete;

  HANDLE process() const { return process_.get(); }
  std::uintptr_t imageBase() const { return base_; }
  DWORD processId() const { return GetProcessId(process_.get()); }

  // Lets the program run until it reaches STOP, and holds it there. Throws if it does not get
  // there within timeoutSeconds or ends before.
  void runTo(const StopPoint& stop, double timeoutSeconds = 300);
  // Lets it run on freely, with every byte it was given put back.
  void release();

 private:
  struct Patch {
    std::uintptr_t address;
    std::vector<unsigned char> original;
  };
  std::uintptr_t address(std::uint32_t rva) const { return base_ + rva; }
  void write(std::uintptr_t at, const void* bytes, std::size_t size);
  std::uint32_t readWord(std::uintptr_t at) const;
  void spinAt(std::uintptr_t at);                  // writes the loop there, keeping what it covers
  void unspin(std::uintptr_t at);                  // puts back what the loop covered
  CONTEXT waitUntilAt(std::uintptr_t at, double timeoutSeconds);  // the thread held there
  void resume(const CONTEXT* changed);

  const ExeLayout& layout_;
  UniqueKernelHandle process_, thread_;
  std::uintptr_t base_ = 0;
  std::vector<Patch> patches_;
  bool held_ = true;          // the thread is suspended by us
  bool leftEntry_ = false;    // a stop after the entry has been reached
};
