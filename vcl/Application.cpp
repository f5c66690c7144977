// Placeholder until the component layer lands: only the application's title.
#include "vcl/Forms.h"

namespace {

UnicodeString exeBaseName() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length);
  size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return UnicodeString(name);
}

TApplication theApplication;

}  // namespace

TApplication* Application = &theApplication;

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {}
TComponent::~TComponent() = default;
void TComponent::SetStoredProperty(const std::wstring&, const PropertyValue&) {}

TApplication::TApplication() : TComponent(nullptr), title_(exeBaseName()) {}
TApplication::~TApplication() = default;
