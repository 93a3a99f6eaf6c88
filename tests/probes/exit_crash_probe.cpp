// Wine's crash at a program's exit, outside the suite: a second thread waits for the main one
// to end, as GoogleTest's watcher of thread-local values does (SCOPED_TRACE starts it), and the
// main thread returns. Under Wine 8's 32-bit loader, about one run in a few hundred dies of
// SIGSEGV in that thread's signal handler while the process ends (tools/wine-exit-crash).
#include <windows.h>

#include <stdio.h>

static DWORD WINAPI WaitForMainThread(void* mainThread)
{
    return WaitForSingleObject(mainThread, INFINITE);
}

int main()
{
    HANDLE mainThread;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread,
                         SYNCHRONIZE, FALSE, 0))
        return 1;
    HANDLE watcher = CreateThread(NULL, 0, WaitForMainThread, mainThread, 0, NULL);
    if (!watcher)
        return 1;
    CloseHandle(watcher);
    printf("[  PASSED  ] 0 tests.\n");
    fflush(stdout);
    return 0;
}
