/*
 * Clears the process's dumpable flag with a single prctl call.
 */
#include "posix/ProcessHardening.h"

#include <sys/prctl.h>

namespace korvanta::posix {

bool makeNonDumpable() noexcept {
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace korvanta::posix
