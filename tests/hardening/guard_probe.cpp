// Linked with the utility's start-up, to try its stack protection: with the command line
// "smash" it overruns a buffer on its stack; with "random" or "no-restriction" it reports how
// the start-up asked for the system's random source (GuardProbeReport); otherwise it ends with
// the guard's value as its exit code.
#include <windows.h>

#include <ntsecapi.h>
#include <string.h>

#include "guard_probe.h"

extern "C" UINT_PTR __stack_chk_guard;

// What the start-up asked of GetProcAddress, before anything protected ran.
static int StartupAsked;

// The start-up's GetProcAddress, in place of kernel32's for all the code linked here: each
// name that the start-up looks up goes to a stand-in that notes the call. With
// "no-restriction" the platform is one without SetDefaultDllDirectories.
__attribute__((no_stack_protector)) static BOOL WINAPI NoteRestriction(DWORD flags)
{
    BOOL restricted = SetDefaultDllDirectories(flags);
    if (restricted && flags == LOAD_LIBRARY_SEARCH_SYSTEM32)
        StartupAsked |= SearchRestricted;
    return restricted;
}

__attribute__((no_stack_protector)) static BOOLEAN WINAPI NoteRandom(PVOID buffer, ULONG size)
{
    BOOLEAN generated = RtlGenRandom(buffer, size);
    if (generated && size == sizeof(UINT_PTR))
        StartupAsked |= RandomGenerated;
    return generated;
}

__attribute__((no_stack_protector)) static FARPROC WINAPI NoteLookup(HMODULE module, LPCSTR name)
{
    if (!strcmp(name, "SetDefaultDllDirectories")) {
        if (strstr(GetCommandLineA(), "no-restriction"))
            return NULL;
        return (FARPROC)(void*)NoteRestriction;
    }
    if (!strcmp(name, "SystemFunction036")) {
        StartupAsked |= RandomLookedUp;
        if (!(StartupAsked & SearchRestricted))
            StartupAsked |= RandomBeforeRestriction;
        if (module != GetModuleHandleA("advapi32.dll"))
            StartupAsked |= RandomOfAnotherModule;
        return (FARPROC)(void*)NoteRandom;
    }
    StartupAsked |= UnknownLookup;
    return NULL;
}

extern "C" FARPROC(WINAPI* const ImportedGetProcAddress)(HMODULE, LPCSTR) __asm__(
    "__imp__GetProcAddress@8") = NoteLookup;

// The length comes from outside, so the compiler cannot see the overrun coming.
__attribute__((noinline)) static void CopyOnStack(const char* text)
{
    char buffer[8];
    memcpy(buffer, text, strlen(text) + 1);
    SetLastError(buffer[0]);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    if (!strcmp(commandLine, "random") || !strcmp(commandLine, "no-restriction"))
        return StartupAsked;
    if (strcmp(commandLine, "smash") != 0)
        return (int)__stack_chk_guard;
    char text[64];
    memset(text, 'A', sizeof text - 1);
    text[sizeof text - 1] = '\0';
    CopyOnStack(text);
    return 0;
}
