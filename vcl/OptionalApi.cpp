/*
 * Finds an export's address untyped; Export::in casts it to its Function type.
 */
#include "vcl/OptionalApi.h"

namespace optionalapi {

void (*procedure(HMODULE module, const char* name) noexcept)() {
  if (!module) return nullptr;
  return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
}

}  // namespace optionalapi
