// Exit codes of the launcher itself. The program's own codes pass through: 0, or the number of
// a runtime error (2 for a missing file, 100 for a failed read, ...), and the runtime's numbers
// lie in 1-18, 100-106, 150-162 and 200-218, so the launcher's are taken from 64-78
// (sysexits.h's range) and from the shell's 124 and 130.
#pragma once

namespace host {

inline constexpr int kExitUsage = 64;         // a bad command line
inline constexpr int kExitNoKey = 66;         // the program waits for a key that cannot come
inline constexpr int kExitSetup = 69;         // no display, or no encoder for what was asked
inline constexpr int kExitOutput = 73;        // an output cannot be written
inline constexpr int kExitTimeLimit = 124;    // --max-seconds reached
inline constexpr int kExitInterrupted = 130;  // SIGINT, SIGTERM or SIGHUP

}  // namespace host
