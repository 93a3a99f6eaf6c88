// A library user's program, linked with the helpers and nothing but their system libraries.
// It prints the stack guard as its first code found it, what two helpers gave, and the guard
// after them and a thread's start. Given "smash", it overruns a buffer on its own stack.
#include "setup_helpers.h"

#include <string.h>

const char ProductBrand[] = "Quilmora";
const char ProductTitle[] = "Tessaven";
const char ProductExeName[] = "Ravok";

extern "C" UINT_PTR __stack_chk_guard;

static void Print(const char* text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, NULL);
}

// The length comes from outside, so the compiler cannot see the overrun coming.
__attribute__((noinline)) static void CopyOnStack(const char* text)
{
    char buffer[8];
    memcpy(buffer, text, strlen(text) + 1);
    SetLastError(buffer[0]);
}

static DWORD WINAPI DoNothing(void*)
{
    return 0;
}

static int Run(UINT_PTR guardAtStart, const char* commandLine)
{
    if (strstr(commandLine, "smash")) {
        char text[64];
        memset(text, 'A', sizeof text - 1);
        text[sizeof text - 1] = '\0';
        CopyOnStack(text);
        return 1;
    }
    char size[16];
    FormatByteSize(size, 1536);
    // A thread that starts later must find the guard as it was.
    HANDLE thread = CreateThread(NULL, 0, DoNothing, NULL, 0, NULL);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    char report[600];
    wsprintfA(report, "start %08lx\r\nsize %s\r\npath %s\r\nafter %08lx\r\n",
              (unsigned long)guardAtStart, size, ModuleRelativePath("a.txt"),
              (unsigned long)__stack_chk_guard);
    Print(report);
    return 0;
}

#ifdef OWN_STARTUP
// The program's own start-up: nothing of the run-time's runs before it.
extern "C" void mainCRTStartup()
{
    UINT_PTR guardAtStart = __stack_chk_guard;
    ExitProcess(Run(guardAtStart, GetCommandLineA()));
}
#else
// The program's first code under the run-time's start-up: its static constructors.
static UINT_PTR GuardAtStart = __stack_chk_guard;

int main(int, char**)
{
    return Run(GuardAtStart, GetCommandLineA());
}
#endif
