// Linked with the utility's own sources into a copy of it that, on reaching its CreateMutexA,
// tells the test so and waits until the test lets it go on. The test thus holds this copy
// between its failed open of the single-instance name and its create while another copy
// starts: the instant in which two copies started together meet.
#include <windows.h>

// Made by the test: set here on reaching the create, set by the test to go on.
static const char ReachedCreateEvent[] = "RavokShortcutProbe.ReachedCreate";
static const char GoOnEvent[] = "RavokShortcutProbe.GoOn";
// A test that died must not leave the copy waiting for ever.
static const DWORD GoOnTimeoutMs = 10000;

static void WaitForTheTest()
{
    HANDLE reached = OpenEventA(EVENT_MODIFY_STATE, FALSE, ReachedCreateEvent);
    HANDLE goOn = OpenEventA(SYNCHRONIZE, FALSE, GoOnEvent);
    if (reached) {
        SetEvent(reached);
        CloseHandle(reached);
    }
    if (goOn) {
        WaitForSingleObject(goOn, GoOnTimeoutMs);
        CloseHandle(goOn);
    }
}

// What CreateMutexA does, after the wait: its extended form with the same meaning.
static HANDLE WINAPI PausedCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCSTR name)
{
    WaitForTheTest();
    return CreateMutexExA(security, name, owned ? CREATE_MUTEX_INITIAL_OWNER : 0, MUTEX_ALL_ACCESS);
}

// The import slot through which the utility's sources call CreateMutexA. Defined here, the
// linker takes it in place of kernel32's, and no source of the utility is changed.
extern "C" HANDLE(WINAPI* const PausedCreateMutexSlot)(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR) __asm__(
    "__imp__CreateMutexA@12") = PausedCreateMutex;
