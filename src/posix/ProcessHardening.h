#pragma once

namespace korvanta::posix {

// Marks the whole process non-dumpable (PR_SET_DUMPABLE 0), so that a crash writes no core
// file holding the values it had in memory, and processes of the same user without
// CAP_SYS_PTRACE can neither attach to it nor read its memory through /proc. The state lasts
// until the next exec: a launched program starts with the normal state again. The core-file
// limit is left alone, since launched programs inherit it. Returns false when the kernel
// refused, which leaves the process as it was.
bool makeNonDumpable() noexcept;

} // namespace korvanta::posix
