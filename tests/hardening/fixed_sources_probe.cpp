// A program that links the helpers and takes the library's stack guard, run as if on a machine
// where everything another program can read is known: the clock, the counters and the ids give
// the same values in every run. It ends with the guard's value as its exit code: its lower 32
// bits, or with the argument "upper" the upper 32 bits of a 64-bit guard.
#include "import_slot.h"

#include <windows.h>

extern "C" UINT_PTR __stack_chk_guard;

static void WINAPI FixedTime(LPFILETIME time)
{
    time->dwLowDateTime = 0x9A3C2000;
    time->dwHighDateTime = 0x01DD7000;
}

static BOOL WINAPI FixedCounter(LARGE_INTEGER* counter)
{
    counter->QuadPart = 0x2540BE400;
    return TRUE;
}

static DWORD WINAPI FixedTicks()
{
    return 0x00100000;
}

static DWORD WINAPI FixedProcessId()
{
    return 0x100;
}

static DWORD WINAPI FixedThreadId()
{
    return 0x104;
}

// In place of kernel32's functions for all the code linked here, the library's included.
extern "C" void(WINAPI* const FixedTimeImport)(LPFILETIME) __asm__(
    IMPORT_SLOT(GetSystemTimeAsFileTime, 4)) = FixedTime;
extern "C" BOOL(WINAPI* const FixedCounterImport)(LARGE_INTEGER*) __asm__(
    IMPORT_SLOT(QueryPerformanceCounter, 4)) = FixedCounter;
extern "C" DWORD(WINAPI* const FixedTicksImport)() __asm__(IMPORT_SLOT(GetTickCount,
                                                                       0)) = FixedTicks;
extern "C" DWORD(WINAPI* const FixedProcessIdImport)() __asm__(IMPORT_SLOT(GetCurrentProcessId,
                                                                           0)) = FixedProcessId;
extern "C" DWORD(WINAPI* const FixedThreadIdImport)() __asm__(IMPORT_SLOT(GetCurrentThreadId,
                                                                          0)) = FixedThreadId;

// Nothing of the run-time's start-up: the library's TLS callback has seeded the guard.
extern "C" void mainCRTStartup()
{
    const char* line = GetCommandLineA();
    int length = lstrlenA(line);
    bool upper = length >= 5 && lstrcmpA(line + length - 5, "upper") == 0;
    unsigned long long guard = __stack_chk_guard;
    ExitProcess((UINT)(upper ? guard >> 32 : guard));
}
