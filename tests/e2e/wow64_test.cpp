// The 32-bit utility on 64-bit Windows, as most users run it: under WoW64, with the product in
// either Program Files and its InstallPath written by a 64-bit program, as a 64-bit installer
// writes it. Meaningful only in a 64-bit prefix (tools/wine-env --win64).
#include "test_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <vector>

static bool RunsUnderWow64(HANDLE process)
{
    BOOL wow64 = FALSE;
    return IsWow64Process(process, &wow64) && wow64;
}

// Waits for the process, ends it when it overruns, and closes its handles.
static void WaitAndClose(PROCESS_INFORMATION* process, DWORD timeoutMs, DWORD* exitCode)
{
    if (WaitForSingleObject(process->hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process->hProcess, 1);
        WaitForSingleObject(process->hProcess, 5000);
    }
    GetExitCodeProcess(process->hProcess, exitCode);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
}

// Writes InstallPath with the system's 64-bit reg.exe, which a 32-bit program reaches through
// Sysnative; checks that it runs as a 64-bit process before letting it run.
static ::testing::AssertionResult WriteInstallPathAs64Bit(const std::string& folder)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    std::string reg = std::string(windows) + "\\Sysnative\\reg.exe";
    std::string command =
        "reg add HKCU\\Software\\Quilmora\\Tessaven /v InstallPath /t REG_SZ /d \"" + folder +
        "\" /f";
    std::vector<char> commandLine(command.begin(), command.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(reg.c_str(), commandLine.data(), NULL, NULL, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, NULL, NULL, &startup, &process))
        return ::testing::AssertionFailure() << "cannot start " << reg << ": " << GetLastError();
    bool is64Bit = !RunsUnderWow64(process.hProcess);
    if (is64Bit)
        ResumeThread(process.hThread);
    else
        TerminateProcess(process.hProcess, 1);
    DWORD exitCode = STILL_ACTIVE;
    WaitAndClose(&process, 10000, &exitCode);
    if (!is64Bit)
        return ::testing::AssertionFailure() << reg << " runs as a 32-bit program";
    if (exitCode != 0)
        return ::testing::AssertionFailure() << reg << " ended with " << exitCode;
    return ::testing::AssertionSuccess();
}

// InstallPath as the 32-bit utility sees it.
static std::string InstallPathValue()
{
    char value[MAX_PATH] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Quilmora\\Tessaven", "InstallPath",
                     RRF_RT_REG_SZ, NULL, value, &size) != ERROR_SUCCESS)
        return "";
    return value;
}

static std::string ProgramFilesX86()
{
    char path[MAX_PATH] = "";
    SHGetSpecialFolderPathA(NULL, path, CSIDL_PROGRAM_FILESX86, FALSE);
    return path;
}

// The 64-bit Program Files: a 32-bit process's CSIDL_PROGRAM_FILES is the x86 one.
static std::string ProgramFiles64()
{
    char path[MAX_PATH] = "";
    GetEnvironmentVariableA("ProgramW6432", path, sizeof path);
    return path;
}

class Wow64 : public ::testing::Test
{
  protected:
    std::vector<std::string> brandFolders;
    void SetUp() override
    {
        if (!RunsUnderWow64(GetCurrentProcess()))
            GTEST_SKIP() << "needs a 64-bit Windows: this one is 32-bit, where no program "
                            "runs under WoW64";
        RemoveBrandKey();
        RemoveProductLinks();
    }
    void TearDown() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        for (const std::string& folder : brandFolders)
            RemoveTree(folder);
    }
};

struct ProgramFilesCase {
    const char* name;
    std::string (*root)();
    const char* expectedRoot;
};

// The folders' names hold spaces and brackets, and the one for 64-bit programs is not the
// 32-bit process's own: the links must still start exactly the file that was installed.
TEST_F(Wow64, ProductInEitherProgramFilesWrittenBy64BitInstaller)
{
    static const ProgramFilesCase cases[] = {
        {"CSIDL_PROGRAM_FILESX86", ProgramFilesX86, "C:\\Program Files (x86)"},
        {"%ProgramW6432%", ProgramFiles64, "C:\\Program Files"},
    };
    for (const ProgramFilesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = c.root();
        ASSERT_EQ(c.expectedRoot, root);
        std::string folder = root + "\\Quilmora\\Tessaven";
        brandFolders.push_back(root + "\\Quilmora");
        ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExA(NULL, folder.c_str(), NULL));
        std::string exe = folder + "\\Ravok.exe";
        ASSERT_TRUE(CopyFixture("Ravok.exe", exe));
        ASSERT_TRUE(WriteInstallPathAs64Bit(folder));
        ASSERT_EQ(folder, InstallPathValue()) << "what the 64-bit reg.exe wrote";
        RemoveProductLinks();
        EXPECT_EQ(0u, RunUtilityPressingOk(true, true));
        ExpectLink(DesktopLinkPath(), exe, "Tessaven", exe);
        ExpectLink(StartMenuLinkPath(), exe, "Tessaven", exe);
    }
}
