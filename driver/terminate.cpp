// The handler for an exception that nothing catches, which never happens by
// design (every window callback catches its own). The runtime's verbose one
// would demangle the type name and pull the whole demangler into the stub.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
