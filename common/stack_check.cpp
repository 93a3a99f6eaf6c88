// What stack-protected code needs besides its guard: the end of a process whose stack was
// overrun, and a fresh value for the guard.
#include "setup_helpers.h"

// A smashed stack may hold any return address: end the process at once, as a failed
// security cookie check does, running no code of the program on the way.
extern "C" __attribute__((noreturn)) void __stack_chk_fail()
{
    TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

// Spreads each value over every bit of the guard, so that two sources cannot cancel each
// other. Both steps are invertible: a nonzero value mixed into zero never gives zero. The odd
// multiplier (the golden ratio's fraction) and the shift (half the width, less one) are the
// guard's own width's: a 64-bit guard's upper half takes as much as its lower.
static const UINT_PTR GuardMultiplier =
    sizeof(UINT_PTR) == 8 ? (UINT_PTR)0x9E3779B97F4A7C15ull : (UINT_PTR)0x9E3779B1u;
static const int GuardShift = (int)sizeof(UINT_PTR) * 4 - 1;

static UINT_PTR MixIn(UINT_PTR guard, UINT_PTR value)
{
    guard = (guard ^ value) * GuardMultiplier;
    return guard ^ (guard >> GuardShift);
}

// From kernel32 and the processor alone, as compilers seed their security cookies: the guard
// is made before the program can restrict where DLLs come from, and a random number generator
// in another DLL (advapi32's RtlGenRandom is forwarded to one that is not a known DLL) would be
// looked for beside the exe first. The clock, the ids and the addresses can be read or guessed
// by another program (under Wine only the start time moves); the processor's cycle count at
// this instant cannot. Never zero, which would not stop an overrun by a string copy at its
// terminator.
UINT_PTR NewStackGuard()
{
    FILETIME now;
    LARGE_INTEGER counter;
    GetSystemTimeAsFileTime(&now);
    QueryPerformanceCounter(&counter);
    unsigned long long cycles = __builtin_ia32_rdtsc();
    UINT_PTR guard = MixIn(now.dwLowDateTime, now.dwHighDateTime);
    // Both halves of the count, whatever the guard's width.
    guard = MixIn(guard, (UINT_PTR)cycles);
    guard = MixIn(guard, (UINT_PTR)(cycles >> 32));
    guard = MixIn(guard, counter.LowPart);
    guard = MixIn(guard, (UINT_PTR)counter.HighPart);
    guard = MixIn(guard, GetCurrentProcessId());
    guard = MixIn(guard, GetCurrentThreadId());
    guard = MixIn(guard, GetTickCount());
    guard = MixIn(guard, (UINT_PTR)&now);
    guard = MixIn(guard, (UINT_PTR)&NewStackGuard);
    return guard ? guard : MixIn(guard, GetTickCount() | 1);
}
