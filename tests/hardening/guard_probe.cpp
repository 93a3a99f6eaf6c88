// Linked with the utility's start-up, to try its stack protection: with the command line
// "smash" it overruns a buffer on its stack; otherwise it ends with the guard's value as
// its exit code.
#include <windows.h>

#include <string.h>

extern "C" UINT_PTR __stack_chk_guard;

// The length comes from outside, so the compiler cannot see the overrun coming.
__attribute__((noinline)) static void CopyOnStack(const char* text)
{
    char buffer[8];
    memcpy(buffer, text, strlen(text) + 1);
    SetLastError(buffer[0]);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    if (strcmp(commandLine, "smash") != 0)
        return (int)__stack_chk_guard;
    char text[64];
    memset(text, 'A', sizeof text - 1);
    text[sizeof text - 1] = '\0';
    CopyOnStack(text);
    return 0;
}
