// What the exe tells about itself through the platform: its version resource, and the code
// page that its manifest pins, seen in the caption that the dialog composes from Shift-JIS.
#include "test_support.h"
#include "version.h"

#include <gtest/gtest.h>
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

// Run also by a test of its own under a locale whose ANSI code page is not 932 (the value
// of EXPECT_ANSI_CODE_PAGE): the caption only reads right if the manifest pinned 932.
TEST_F(Release, CaptionReadsRightWhateverTheAnsiCodePage)
{
    const char* expectedCodePage = getenv("EXPECT_ANSI_CODE_PAGE");
    if (expectedCodePage) {
        ASSERT_EQ((UINT)atoi(expectedCodePage), GetACP()) << "the test runs in the wrong locale";
    }
    ASSERT_NE("", InstallStandIn("release"));

    RunningUtility run;
    ASSERT_TRUE(StartUtility(&run));
    HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
    ASSERT_TRUE(dialog && IsShortcutDialog(dialog)) << "the dialog did not open";
    WCHAR caption[64] = L"";
    GetWindowTextW(dialog, caption, ARRAYSIZE(caption));
    EXPECT_TRUE(wcscmp(CaptionText, caption) == 0)
        << "caption is not the title and ショートカット作成 under code page " << GetACP();
    ClickButton(dialog, IDCANCEL);
    EXPECT_EQ(0u, WaitForExitCode(&run, 10000));
    CloseUtility(&run);
}
