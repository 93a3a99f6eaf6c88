// What stack-protected code needs besides its guard: the end of a process whose stack was
// overrun, and a fresh value for the guard.
#include "setup_helpers.h"

#include <ntsecapi.h>

// A smashed stack may hold any return address: end the process at once, as a failed
// security cookie check does, running no code of the program on the way.
extern "C" __attribute__((noreturn)) void __stack_chk_fail()
{
    TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

// Never zero: a guard of zero would no longer stop an overrun by a string copy at its
// terminator.
UINT_PTR NewStackGuard()
{
    UINT_PTR seed = 0;
    if (!RtlGenRandom(&seed, sizeof seed) || seed == 0)
        seed = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (UINT_PTR)&seed;
    return seed;
}
