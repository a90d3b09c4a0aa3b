// What the C++ runtime does when an exception escapes everything: intro.exe ends at
// once. The runtime's own handler would print the exception's demangled type to a
// console that a GUI program does not have, and its demangler alone is a sixth of
// the program's size. The program reports its own faults (RunProgram), so this
// runs only for a fault beyond them, such as memory running out.
#include <cstdlib>

namespace __gnu_cxx {

// Replaces libstdc++'s __verbose_terminate_handler of the same name: linked into
// the program itself, so the library's copy, and the demangler it calls, stay out.
void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
