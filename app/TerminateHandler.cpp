// A window program has no console for libstdc++'s verbose terminate handler to write the
// exception's demangled type to; replacing it drops the demangler, about a fifth of the exe.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
