// The single-instance guard at the instant between its open of the name and its create, held
// still by a debugger: another copy, run elevated or by another user, makes its name just then,
// or ends just then; or the create is refused, as to a token that may not make named objects.
#include "test_support.h"

#include <gtest/gtest.h>

class GuardInstant : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveBrandKey();
    }
    void TearDown() override
    {
        RemoveBrandKey();
        RemoveTree("C:\\tests\\guard-instant");
    }
};

// What the other copy does with the name at the instant the utility reaches its create.
enum OtherCopy {
    // Run elevated or by another user: makes a name this user may not open, or ends it.
    ForeignNameMadeOrGone,
    // Run by this user: makes a name the utility may open.
    OwnNameMade,
    NoOtherCopy,
};

// The utility debugged by the test: a breakpoint on CreateMutexA, which the guard calls after
// its open, stops it there while the other copy acts; with refuseCreate the call returns at
// once as refused, as a token that may not make named objects is.
struct DebuggedUtility {
    RunningUtility run;
    OtherCopy otherCopy;
    bool refuseCreate;
    BYTE* createMutex;
    BYTE original;
    bool stoppedAtCreate;
    bool dialogShown;
    DWORD exitCode;
};

// The other copy's name, held by the test.
static HANDLE OtherName;

static void ActAsOtherCopy(OtherCopy otherCopy)
{
    if (otherCopy == OwnNameMade) {
        OtherName = CreateMutexA(NULL, TRUE, "RavokShortcut");
    } else if (otherCopy == ForeignNameMadeOrGone && OtherName) {
        CloseHandle(OtherName);
        OtherName = NULL;
    } else if (otherCopy == ForeignNameMadeOrGone) {
        OtherName = HoldNameThisUserMayNotOpen();
    }
}

static bool PatchByte(DebuggedUtility* d, BYTE value)
{
    HANDLE process = d->run.process.hProcess;
    bool written = WriteProcessMemory(process, d->createMutex, &value, 1, NULL) != 0;
    FlushInstructionCache(process, d->createMutex, 1);
    return written;
}

// The third argument of CreateMutexA, as the stopped thread passes it.
static std::string CreatedName(HANDLE process, const CONTEXT& context)
{
    char* name = NULL;
    char text[32] = "";
    ReadProcessMemory(process, (void*)(context.Esp + 12), &name, sizeof name, NULL);
    if (name)
        ReadProcessMemory(process, name, text, sizeof text - 1, NULL);
    return text;
}

// What NtQueryInformationThread tells of a thread (ThreadBasicInformation).
struct ThreadBasics {
    LONG exitStatus;
    BYTE* threadBlock;
    void* clientId[2];
    ULONG_PTR affinity;
    LONG priority;
    LONG basePriority;
};
typedef LONG(WINAPI* QueryThreadFunction)(HANDLE, int, void*, ULONG, ULONG*);

// The stopped thread returns from CreateMutexA at once with NULL and ERROR_ACCESS_DENIED as
// its last error (at 0x34 in its thread block), the call's three arguments taken off.
static bool ReturnAsRefused(HANDLE process, HANDLE thread, CONTEXT* context)
{
    QueryThreadFunction queryThread = (QueryThreadFunction)(void*)GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread");
    ThreadBasics basics = {};
    if (!queryThread || queryThread(thread, 0, &basics, sizeof basics, NULL) != 0)
        return false;
    DWORD refused = ERROR_ACCESS_DENIED;
    DWORD returnAddress = 0;
    if (!WriteProcessMemory(process, basics.threadBlock + 0x34, &refused, sizeof refused, NULL) ||
        !ReadProcessMemory(process, (void*)(UINT_PTR)context->Esp, &returnAddress,
                           sizeof returnAddress, NULL))
        return false;
    context->Eip = returnAddress;
    context->Esp += 16;
    context->Eax = 0;
    return true;
}

// Stopped on the breakpoint: the byte back as it was, the thread back at the call's start or
// returning as refused.
static void ResumeAtCreate(DebuggedUtility* d, DWORD threadId)
{
    PatchByte(d, d->original);
    HANDLE process = d->run.process.hProcess;
    HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION,
                               FALSE, threadId);
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (thread && GetThreadContext(thread, &context)) {
        EXPECT_EQ("RavokShortcut", CreatedName(process, context));
        context.Eip = (DWORD)(UINT_PTR)d->createMutex;
        if (d->refuseCreate) {
            EXPECT_TRUE(ReturnAsRefused(process, thread, &context))
                << "the create not refused, error " << GetLastError();
        }
        EXPECT_TRUE(SetThreadContext(thread, &context));
    }
    if (thread)
        CloseHandle(thread);
    d->stoppedAtCreate = true;
    ActAsOtherCopy(d->otherCopy);
}

static DWORD HandleDebugEvent(DebuggedUtility* d, const DEBUG_EVENT& event, bool* loaderBreak)
{
    switch (event.dwDebugEventCode) {
    case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile)
            CloseHandle(event.u.CreateProcessInfo.hFile);
        return DBG_CONTINUE;
    case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile)
            CloseHandle(event.u.LoadDll.hFile);
        return DBG_CONTINUE;
    case EXIT_PROCESS_DEBUG_EVENT:
        d->exitCode = event.u.ExitProcess.dwExitCode;
        return DBG_CONTINUE;
    case EXCEPTION_DEBUG_EVENT:
        break;
    default:
        return DBG_CONTINUE;
    }
    const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
    if (exception.ExceptionCode != EXCEPTION_BREAKPOINT)
        return DBG_EXCEPTION_NOT_HANDLED;
    if (exception.ExceptionAddress == d->createMutex && !d->stoppedAtCreate) {
        ResumeAtCreate(d, event.dwThreadId);
    } else if (*loaderBreak) {
        // The loader's own breakpoint: the imports are bound, the program has not started.
        *loaderBreak = false;
        ReadProcessMemory(d->run.process.hProcess, d->createMutex, &d->original, 1, NULL);
        EXPECT_TRUE(PatchByte(d, 0xCC)) << "no breakpoint set, error " << GetLastError();
    }
    return DBG_CONTINUE;
}

// Runs the utility under the debugger until it ends, pressing Cancel if a dialog comes; gives
// up after ten seconds.
static void DebugUtility(DebuggedUtility* d, OtherCopy otherCopy, bool refuseCreate)
{
    d->otherCopy = otherCopy;
    d->refuseCreate = refuseCreate;
    d->createMutex = (BYTE*)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateMutexA");
    d->stoppedAtCreate = d->dialogShown = false;
    d->exitCode = STILL_ACTIVE;
    ASSERT_TRUE(StartUtility(&d->run, DEBUG_ONLY_THIS_PROCESS));
    bool loaderBreak = true;
    for (DWORD start = GetTickCount(); d->exitCode == STILL_ACTIVE;) {
        DEBUG_EVENT event;
        if (WaitForDebugEvent(&event, 50)) {
            DWORD status = HandleDebugEvent(d, event, &loaderBreak);
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
            continue;
        }
        HWND dialog = FindProcessWindow(d->run.process.dwProcessId, "#32770");
        if (dialog && !d->dialogShown) {
            d->dialogShown = true;
            PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        }
        if (GetTickCount() - start > 10000)
            TerminateProcess(d->run.process.hProcess, STILL_ACTIVE);
    }
    CloseUtility(&d->run);
}

static void ReleaseOtherName()
{
    if (OtherName)
        CloseHandle(OtherName);
    OtherName = NULL;
}

struct InstantCase {
    const char* name;
    bool heldAtStart;
    OtherCopy otherCopy;
    bool refuseCreate;
    // Whether the utility must reach its create for the case to be what it says.
    bool reachesCreate;
    bool dialogShown;
};

// The other copy makes its name just after the utility's open found none (the create is
// refused), or ends just after the open was refused (the create would succeed): either way
// the utility met another copy, and ends showing nothing. A refused create alone does not
// mean another copy: the utility looks again, and only a name that is there now (one it opens
// or one it may not open) ends it showing nothing; with none, the token may not make named
// objects, and the dialog shows.
TEST_F(GuardInstant, AnotherCopyOrARefusalBetweenTheOpenAndTheCreate)
{
    static const InstantCase cases[] = {
        {"made after the open", false, ForeignNameMadeOrGone, false, true, false},
        {"gone after the open", true, ForeignNameMadeOrGone, false, false, false},
        {"refused, no name: a token that may not make named objects", false, NoOtherCopy, true,
         true, true},
        {"refused, a name this user may open made then", false, OwnNameMade, true, true, false},
        {"refused, a name this user may not open made then", false, ForeignNameMadeOrGone, true,
         true, false},
    };
    ASSERT_NE("", InstallStandIn("guard-instant"));
    for (const InstantCase& c : cases) {
        SCOPED_TRACE(c.name);
        OtherName = c.heldAtStart ? HoldNameThisUserMayNotOpen() : NULL;
        ASSERT_EQ(c.heldAtStart, OtherName != NULL);
        DebuggedUtility d = {};
        DebugUtility(&d, c.otherCopy, c.refuseCreate);
        if (c.reachesCreate) {
            EXPECT_TRUE(d.stoppedAtCreate) << "the utility never called CreateMutexA";
        }
        EXPECT_EQ(c.dialogShown, d.dialogShown);
        EXPECT_EQ(0u, d.exitCode);
        ReleaseOtherName();
    }
}
