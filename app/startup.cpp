// The program's entry, in place of the mingw-w64 run-time's start-up. That start-up prepares
// what this program never uses: the C argument vector, fix-ups for data imported from DLLs,
// thread-local storage callbacks, C++ constructors and the mapping of exceptions to signals.
// The link refuses data imports and the tests check that no object needs a constructor or
// thread-local storage. What is left is what WinMain is given and the run-time's exit.
#include <windows.h>

#include <ntsecapi.h>
#include <stdlib.h>

extern "C" {

// Checked in the epilogue of every protected function; seeded before any of them runs.
UINT_PTR __stack_chk_guard;

// A smashed stack may hold any return address: end the process at once, as a failed
// security cookie check does, running no code of the program on the way.
__attribute__((noreturn)) void __stack_chk_fail()
{
    TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}
}

// Runs before the guard holds its value, so it must not check it itself. A guard of zero
// would no longer stop an overrun by a string copy at its terminator.
__attribute__((no_stack_protector, noinline)) static void SeedStackGuard()
{
    UINT_PTR seed = 0;
    if (!RtlGenRandom(&seed, sizeof seed) || seed == 0)
        seed = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (UINT_PTR)&seed;
    __stack_chk_guard = seed;
}

// A downloaded program starts in a folder where others may have left files, and a DLL loaded
// at run time (uxtheme, imm32, version, ...) is looked for beside the exe first: take those
// from the system folder only. Vista, and 7 without its update, lack the call; there at least
// the current folder leaves the search.
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);

static void RestrictDllSearch()
{
    SetDefaultDllDirectoriesFunction restrictSearch =
        (SetDefaultDllDirectoriesFunction)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                                "SetDefaultDllDirectories");
    if (!restrictSearch || !restrictSearch(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryA("");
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
    RestrictDllSearch();
    SeedStackGuard();
    exit(RunWinMain());
}
