// The program's entry, in place of the mingw-w64 run-time's start-up. That start-up prepares
// what this program never uses: the C argument vector, fix-ups for data imported from DLLs,
// thread-local storage callbacks, C++ constructors and the mapping of exceptions to signals.
// The link refuses data imports and the tests check that no object needs a constructor or
// thread-local storage. What is left is what WinMain is given and the run-time's exit.
#include "setup_helpers.h"

#include <stdlib.h>

// Checked in the epilogue of every protected function; seeded before any of them runs. The
// helpers' library brings the action on an overrun (__stack_chk_fail) and the seed.
extern "C" {
UINT_PTR __stack_chk_guard;
}

// A downloaded program starts in a folder where others may have left files, and a DLL loaded
// at run time (uxtheme, imm32, version, ...) is looked for beside the exe first: take those
// from the system folder only. Vista, and 7 without its update, lack the call; there at least
// the current folder leaves the search. Nonzero when the search is the system folder alone.
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);

static BOOL RestrictDllSearch()
{
    SetDefaultDllDirectoriesFunction restrictSearch =
        (SetDefaultDllDirectoriesFunction)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                                "SetDefaultDllDirectories");
    if (restrictSearch && restrictSearch(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return TRUE;
    SetDllDirectoryA("");
    return FALSE;
}

// The system's random source, RtlGenRandom, looked up at run time: advapi32 forwards it to
// cryptbase, which is not a known DLL, so it is asked only once that DLL can come from the
// system folder alone. advapi32 itself is one of the program's imports. Zero when it gave
// nothing. Runs before the guard holds its value, so it must not check it itself.
typedef BOOLEAN(WINAPI* GenRandomFunction)(PVOID, ULONG);

__attribute__((no_stack_protector, noinline)) static UINT_PTR SystemRandom()
{
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    GenRandomFunction generate =
        advapi ? (GenRandomFunction)(void*)GetProcAddress(advapi, "SystemFunction036") : NULL;
    UINT_PTR random = 0;
    if (!generate || !generate(&random, sizeof random))
        return 0;
    return random;
}

// Runs before the guard holds its value, so it must not check it itself. The random bytes
// alone make the guard unguessable; what NewStackGuard mixes stays for a system without them.
__attribute__((no_stack_protector, noinline)) static void SeedStackGuard(BOOL searchRestricted)
{
    UINT_PTR guard = NewStackGuard();
    UINT_PTR seeded = searchRestricted ? guard ^ SystemRandom() : guard;
    __stack_chk_guard = seeded ? seeded : guard;
}

// The command line after the program's name, quoted or not, and the blanks that follow it.
static char* CommandLineAfterProgramName()
{
    unsigned char* p = (unsigned char*)GetCommandLineA();
    if (*p == '"') {
        for (p++; *p && *p != '"'; p++)
            ;
        if (*p == '"')
            p++;
    } else {
        while (*p > ' ')
            p++;
    }
    while (*p && *p <= ' ')
        p++;
    return (char*)p;
}

static int StartupShowCommand()
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    return startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWDEFAULT;
}

__attribute__((noinline)) static int RunWinMain()
{
    return WinMain(GetModuleHandleA(NULL), NULL, CommandLineAfterProgramName(),
                   StartupShowCommand());
}

// The stack that the loader hands over is aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer, no_stack_protector, noreturn)) void
WinMainCRTStartup()
{
    SeedStackGuard(RestrictDllSearch());
    exit(RunWinMain());
}
