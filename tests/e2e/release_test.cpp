// What the exe tells about itself through the platform: its version resource, and the code
// page that its manifest pins, seen in the caption that the dialog composes from Shift-JIS.
#include "test_support.h"
#include "version.h"
#include "wide_support.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <psapi.h>
#include <stdlib.h>

static const WCHAR CaptionText[] = L"Tessaven ショートカット作成";

class Release : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveBrandKey();
    }
    void TearDown() override
    {
        RemoveBrandKey();
        RemoveTree("C:\\tests\\release");
    }
};

static std::vector<BYTE> ReadVersionInfo(const std::string& exe)
{
    std::vector<BYTE> info(GetFileVersionInfoSizeA(exe.c_str(), NULL));
    if (info.empty() || !GetFileVersionInfoA(exe.c_str(), 0, (DWORD)info.size(), info.data()))
        info.clear();
    return info;
}

struct VersionString {
    const char* name;
    const char* expected;
};

TEST_F(Release, VersionResourceIsJapanese)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    std::vector<BYTE> info = ReadVersionInfo(BuildPath("bin\\RavokShortcut.exe"));
    ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();

    WORD* translation;
    UINT length = 0;
    ASSERT_TRUE(
        VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", (void**)&translation, &length));
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x0411, translation[0]) << "language";
    EXPECT_EQ(932, translation[1]) << "code page";

    static const VersionString strings[] = {
        {"CompanyName", "Quilmora"},
        {"ProductName", "Tessaven"},
        {"FileDescription", "Tessaven ショートカット作成"},
        {"OriginalFilename", "RavokShortcut.exe"},
        {"FileVersion", APP_VERSION_TEXT},
        {"ProductVersion", APP_VERSION_TEXT},
    };
    for (const VersionString& s : strings) {
        std::string path = std::string("\\StringFileInfo\\041103A4\\") + s.name;
        char* value = NULL;
        length = 0;
        EXPECT_TRUE(VerQueryValueA(info.data(), path.c_str(), (void**)&value, &length) && value)
            << s.name << " missing";
        EXPECT_EQ(s.expected, std::string(value ? value : "")) << s.name;
    }

    VS_FIXEDFILEINFO* fixed;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void**)&fixed, &length));
    static const WORD numbers[] = {APP_VERSION_NUMBERS};
    EXPECT_EQ(MAKELONG(numbers[1], numbers[0]), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(numbers[3], numbers[2]), fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
    EXPECT_EQ((DWORD)VFT_APP, fixed->dwFileType);
}

// Starts the utility with the stand-in installed; its dialog, or NULL when none came.
static HWND OpenDialog(RunningUtility* run)
{
    if (InstallStandIn("release").empty() || !StartUtility(run))
        return NULL;
    HWND dialog = WaitForProcessDialog(run->process.dwProcessId, 10000);
    return dialog && IsShortcutDialog(dialog) ? dialog : NULL;
}

static void CancelAndWait(RunningUtility* run, HWND dialog)
{
    if (dialog)
        ClickButton(dialog, IDCANCEL);
    EXPECT_EQ(0u, WaitForExitCode(run, 10000));
    CloseUtility(run);
}

// Run also by a test of its own under a locale whose ANSI code page is not 932 (the value
// of EXPECT_ANSI_CODE_PAGE): the caption only reads right if the manifest pinned 932.
TEST_F(Release, CaptionReadsRightWhateverTheAnsiCodePage)
{
    const char* expectedCodePage = getenv("EXPECT_ANSI_CODE_PAGE");
    if (expectedCodePage) {
        ASSERT_EQ((UINT)atoi(expectedCodePage), GetACP()) << "the test runs in the wrong locale";
    }
    RunningUtility run;
    HWND dialog = OpenDialog(&run);
    EXPECT_TRUE(dialog) << "the dialog did not open";
    WCHAR caption[64] = L"";
    if (dialog)
        GetWindowTextW(dialog, caption, ARRAYSIZE(caption));
    EXPECT_EQ(Utf8Text(CaptionText), Utf8Text(caption))
        << "the caption under code page " << GetACP();
    CancelAndWait(&run, dialog);
}

// The lower-case path of the process's comctl32.dll; empty when it has none loaded.
static std::string LoadedCommonControls(HANDLE process)
{
    HMODULE modules[256];
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules, sizeof modules, &needed))
        return "";
    for (DWORD i = 0; i < needed / sizeof modules[0] && i < ARRAYSIZE(modules); i++) {
        char path[MAX_PATH] = "";
        GetModuleFileNameExA(process, modules[i], path, sizeof path);
        std::string lower = path;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        if (lower.size() >= 13 && lower.compare(lower.size() - 13, 13, "\\comctl32.dll") == 0)
            return lower;
    }
    return "";
}

// The manifest's dependency: the dialog's controls come from Common Controls 6, which the
// platform loads from its side-by-side store, not from the system folder's version 5.
TEST_F(Release, DialogRunsWithCommonControls6)
{
    RunningUtility run;
    HWND dialog = OpenDialog(&run);
    EXPECT_TRUE(dialog) << "the dialog did not open";
    std::string comctl = LoadedCommonControls(run.process.hProcess);
    EXPECT_NE(std::string::npos, comctl.find("common-controls_6595b64144ccf1df_6."))
        << "comctl32 loaded: \"" << comctl << "\"";
    CancelAndWait(&run, dialog);
}

// Runs the stack guard probe with the given command line; its exit code.
static DWORD RunGuardProbe(const char* argument)
{
    std::string exe = BuildPath("tests\\hardening\\guard_probe.exe");
    std::string commandLine = "\"" + exe + "\" " + argument;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    RunningUtility run;
    run.process = PROCESS_INFORMATION();
    if (!CreateProcessA(exe.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &run.process))
        return STILL_ACTIVE;
    DWORD code = WaitForExitCode(&run, 10000);
    CloseUtility(&run);
    return code;
}

// The start-up seeds the guard anew for every run, and an overrun ends the process as a
// failed security check does, before the overwritten return address is used.
TEST(StackProtection, GuardIsRandomAndAnOverrunEndsTheProcess)
{
    DWORD first = RunGuardProbe("guard");
    DWORD second = RunGuardProbe("guard");
    EXPECT_NE(0u, first);
    EXPECT_NE((DWORD)STILL_ACTIVE, first);
    EXPECT_NE(first, second) << "the same guard in two runs";
    EXPECT_EQ((DWORD)STATUS_STACK_BUFFER_OVERRUN, RunGuardProbe("smash"));
}
