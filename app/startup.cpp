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

// Runs before the guard holds its value, so it must not check it itself.
__attribute__((no_stack_protector, noinline)) static void SeedStackGuard()
{
    __stack_chk_guard = NewStackGuard();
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
