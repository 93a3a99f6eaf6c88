// Starting a program and waiting until it is idle: the call returns once the program waits
// for input, and the program runs on afterwards.
#include "setup_helpers.h"
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

// The ids of the processes that this test process started and that still run.
static std::vector<DWORD> ChildProcessIds()
{
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId())
            ids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return ids;
}

static void EndProcess(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    ASSERT_TRUE(process != NULL) << "process " << processId;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

static bool IsRunning(DWORD processId)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

class Launch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof savedDirectory, savedDirectory);
        folder = ScratchFolder("launch");
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        ASSERT_EQ(std::vector<DWORD>(), ChildProcessIds())
            << "a process of an earlier test still runs";
    }
    void TearDown() override
    {
        for (DWORD id : ChildProcessIds())
            EndProcess(id);
        SetCurrentDirectoryA(savedDirectory);
        RemoveTree(folder);
    }
    char savedDirectory[MAX_PATH];
    std::string folder;
};

TEST_F(Launch, ReturnsOnceTheProgramWaitsForInputAndLeavesItRunning)
{
    std::string commandLine =
        "\"" + BuildPath("tests\\fixtures\\idlewindow.exe") + "\" an argument";
    DWORD started = GetTickCount();
    LaunchAndWaitIdle(commandLine.c_str());
    DWORD took = GetTickCount() - started;

    std::vector<DWORD> children = ChildProcessIds();
    ASSERT_EQ(1u, children.size()) << "expected the one program started";
    DWORD id = children[0];
    // The program opens its window only after half a second of work, and only then waits.
    HWND window = FindProcessWindow(id, NULL);
    EXPECT_TRUE(window != NULL) << "returned after " << took << " ms, before the window existed";
    EXPECT_GE(took, 400u);
    EXPECT_TRUE(IsRunning(id)) << "the program did not run on";
    // No current directory is given: the program starts in the caller's.
    EXPECT_EQ(folder, WindowText(window));
    EndProcess(id);
}

struct NoProgramCase {
    const char* name;
    const char* commandLine;
};

TEST_F(Launch, CommandLineNamingNoProgramStartsNothing)
{
    static const NoProgramCase cases[] = {
        {"missing program", "C:\\tests\\launch\\missing.exe"},
        {"missing program with arguments", "\"C:\\tests\\launch\\no such.exe\" /s"},
        {"a folder", "C:\\tests\\launch"},
        {"empty command line", ""},
        {"blanks only", "   "},
    };
    for (const NoProgramCase& c : cases) {
        DWORD started = GetTickCount();
        LaunchAndWaitIdle(c.commandLine);
        LaunchAndWaitIdleW(WideText(c.commandLine).c_str());
        DWORD took = GetTickCount() - started;
        EXPECT_LT(took, 2000u) << c.name;
        EXPECT_EQ(std::vector<DWORD>(), ChildProcessIds()) << c.name << ": something was started";
    }
}

// The wide call names a program wherever it lies.
TEST_F(Launch, WideStartsAProgramInAFolderTheCodePageCannotName)
{
    std::wstring programFolder = WideText(folder) + L"\\김철수 𠮷田 René";
    ASSERT_TRUE(CreateDirectoryW(programFolder.c_str(), NULL));
    std::wstring program = programFolder + L"\\idle window.exe";
    ASSERT_TRUE(CopyFileW(WideText(BuildPath("tests\\fixtures\\idlewindow.exe")).c_str(),
                          program.c_str(), TRUE));
    const std::wstring commandLine = L"\"" + program + L"\" an argument";

    DWORD started = GetTickCount();
    LaunchAndWaitIdleW(commandLine.c_str());
    DWORD took = GetTickCount() - started;
    std::vector<DWORD> children = ChildProcessIds();
    ASSERT_EQ(1u, children.size()) << "expected the one program started";
    HWND window = FindProcessWindow(children[0], NULL);
    EXPECT_TRUE(window != NULL) << "returned after " << took << " ms, before the window existed";
    EXPECT_GE(took, 400u);
    EXPECT_TRUE(IsRunning(children[0])) << "the program did not run on";
    EndProcess(children[0]);
    EXPECT_TRUE(RemoveWideTree(programFolder));
}

struct InheritCase {
    const char* name;
    BOOL inheritable;
    bool reachesTheProgram;
};

// The started program inherits the caller's inheritable handles, and only those: the program
// signals the event whose handle value it is given, if it holds that handle.
TEST_F(Launch, TheProgramInheritsInheritableHandles)
{
    static const InheritCase cases[] = {
        {"an inheritable handle", TRUE, true},
        {"a handle not marked inheritable", FALSE, false},
    };
    for (const InheritCase& c : cases) {
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, NULL, c.inheritable};
        HANDLE event = CreateEventA(&attributes, TRUE, FALSE, NULL);
        ASSERT_TRUE(event != NULL) << c.name;
        std::string commandLine = "\"" + BuildPath("tests\\fixtures\\inherit_probe.exe") + "\" " +
                                  std::to_string((UINT_PTR)event);
        LaunchAndWaitIdle(commandLine.c_str());
        EXPECT_EQ(1u, ChildProcessIds().size()) << c.name << ": the program did not start";
        // The program signals before it waits for input, and the call returned after that.
        EXPECT_EQ(c.reachesTheProgram, WaitForSingleObject(event, 0) == WAIT_OBJECT_0) << c.name;
        for (DWORD id : ChildProcessIds())
            EndProcess(id);
        CloseHandle(event);
    }
}

struct HandleCountCase {
    const char* name;
    std::string commandLine;
};

// A setup program starts many programs: each call closes the process and thread handles it got.
// Wine's WaitForInputIdle keeps an event handle of its own per call, so the handles are
// counted by kind.
TEST_F(Launch, LeavesNoHandleOpen)
{
    const HandleCountCase cases[] = {
        {"a program started", "\"" + BuildPath("tests\\fixtures\\keepalive.exe") + "\""},
        {"a command line naming no program", "C:\\tests\\launch\\missing.exe"},
    };
    HANDLE self = GetCurrentProcess();
    HANDLE thread;
    HANDLE process;
    ASSERT_TRUE(
        DuplicateHandle(self, GetCurrentThread(), self, &thread, 0, FALSE, DUPLICATE_SAME_ACCESS));
    ASSERT_TRUE(DuplicateHandle(self, self, self, &process, 0, FALSE, DUPLICATE_SAME_ACCESS));
    for (const HandleCountCase& c : cases) {
        LaunchAndWaitIdle(c.commandLine.c_str()); // the first may open what the process keeps
        int threads = ProcessHandleCount(thread);
        int processes = ProcessHandleCount(process);
        ASSERT_GT(threads, 0) << "the handle list cannot be read";
        for (int i = 0; i < 10; i++)
            LaunchAndWaitIdle(c.commandLine.c_str());
        EXPECT_EQ(threads, ProcessHandleCount(thread)) << c.name << ": thread handles left open";
        EXPECT_EQ(processes, ProcessHandleCount(process))
            << c.name << ": process handles left open";
        for (DWORD id : ChildProcessIds())
            EndProcess(id);
    }
    CloseHandle(thread);
    CloseHandle(process);
}
