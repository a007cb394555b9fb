// The DOS program's entry, as the host calls it.
#pragma once

// Runs the whole program on the machine bound to the runtime (rtl::Bind) and returns its exit
// code (the code of Halt or of a runtime error report included).
int ProgramMain();

// Puts every global of the program back to its load-time value, so one process can run the
// program several times.
void ResetProgramState();
