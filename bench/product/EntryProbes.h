// Counts the entries into chosen functions of a loaded module, as a debugger's breakpoint would, for a
// program that has no other way in: the module exports nothing but its entry points, so its own observers
// (the pools' refill observer, for one) are out of reach of the program that loads it.
//
// Each probe replaces the first byte of the function's code with a breakpoint (int3). The SIGTRAP handler
// calls the program's callback with the probe's index on the thread that entered, then carries out the
// instruction it covered and resumes after it, so the breakpoint stays in place and an entry on one thread
// never hides another's. Only a function that starts with an instruction the handler can carry out is probed
// (a push of a general register, a subtraction from the stack pointer, or endbr64); for another one, or a
// name that the module's symbol table does not hold (inlined everywhere, renamed), install fails and says
// which. The symbols come from the module file's own table (.symtab); a stripped module cannot be probed.
//
// Install before any thread of the module runs, and leave the probes in place for the process's life.
#pragma once

#include <string>
#include <vector>

namespace zek::bench
{

// Called inside the signal handler: only async-signal-safe work (atomics, thread-locals).
using EntryCallback = void (*)(int probe);

// The module loaded from libraryPath (as dlopen was given it); each name is a symbol's mangled name up to its
// parameters (every function symbol that begins with it is probed, clones included, split-off parts not).
bool installEntryProbes(const std::string& libraryPath, const std::vector<std::string>& names,
                        EntryCallback callback, std::string& error);

} // namespace zek::bench
