// The shortcut dialog as a user meets it: what it shows, what each way of closing it
// writes, and the links themselves, read back through the shell and by lnkinfo.
#include "resource.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

class ShortcutDialog : public ::testing::Test
{
  protected:
    std::string installDir;
    void SetUp() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        installDir = InstallStandIn("dialog");
        ASSERT_NE("", installDir);
    }
    void TearDown() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        RemoveTree(installDir);
        RemoveTree("C:\\tests\\表示");
    }
};

// Both links start the product and take its icon; nothing else is set.
static void ExpectProductLink(const std::string& link, const std::string& installDir)
{
    std::string target = installDir + "\\Ravok.exe";
    ExpectLink(link, target, "Tessaven", target);
}

TEST_F(ShortcutDialog, OpensWithBothBoxesTickedAndItsCaption)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    RunningUtility run;
    ASSERT_TRUE(StartUtility(&run));
    HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
    ASSERT_TRUE(dialog && IsShortcutDialog(dialog));
    EXPECT_EQ("Tessaven ショートカット作成", WindowText(dialog));
    EXPECT_EQ("ﾃﾞｽｸﾄｯﾌﾟにｼｮｰﾄｶｯﾄ作成", DialogItemText(dialog, IDC_DESKTOP_LINK));
    EXPECT_EQ("ｽﾀｰﾄﾒﾆｭｰに登録", DialogItemText(dialog, IDC_STARTMENU_LINK));
    EXPECT_EQ("OK", DialogItemText(dialog, IDOK));
    EXPECT_EQ("ｷｬﾝｾﾙ", DialogItemText(dialog, IDCANCEL));
    EXPECT_EQ(BST_CHECKED, SendDlgItemMessageA(dialog, IDC_DESKTOP_LINK, BM_GETCHECK, 0, 0));
    EXPECT_EQ(BST_CHECKED, SendDlgItemMessageA(dialog, IDC_STARTMENU_LINK, BM_GETCHECK, 0, 0));
    ClickButton(dialog, IDCANCEL);
    EXPECT_EQ(0u, WaitForExitCode(&run, 10000));
    CloseUtility(&run);
}

// In units of 100 ns; 0 when the file cannot be read.
static ULONGLONG LastWriteTime(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32 |
           data.ftLastWriteTime.dwLowDateTime;
}

TEST_F(ShortcutDialog, OkWritesBothLinksAndTheStartMenuFolders)
{
    ASSERT_FALSE(FolderExists(ProgramsFolder() + "\\Quilmora"));
    EXPECT_EQ(0u, RunUtilityPressingOk(true, true));
    ExpectProductLink(DesktopLinkPath(), installDir);
    ExpectProductLink(StartMenuLinkPath(), installDir);
    ULONGLONG desktopWritten = LastWriteTime(DesktopLinkPath());
    ULONGLONG startMenuWritten = LastWriteTime(StartMenuLinkPath());
    // Some 13 ms apart here, several ticks of the file system's clock.
    EXPECT_LT(desktopWritten, startMenuWritten)
        << "the Start-menu link was written first, by " << (desktopWritten - startMenuWritten) / 10
        << " us";
    EXPECT_EQ(std::vector<std::string>{"Tessaven"}, FolderEntries(ProgramsFolder() + "\\Quilmora"));
    EXPECT_EQ(std::vector<std::string>{"Tessaven.lnk"},
              FolderEntries(ProgramsFolder() + "\\Quilmora\\Tessaven"));
}

struct TickCase {
    const char* name;
    bool desktop;
    bool startMenu;
};

TEST_F(ShortcutDialog, OnlyTickedLinksAreWritten)
{
    static const TickCase cases[] = {
        {"desktop only", true, false},
        {"Start menu only", false, true},
        {"neither", false, false},
    };
    for (const TickCase& c : cases) {
        RemoveProductLinks();
        EXPECT_EQ(0u, RunUtilityPressingOk(c.desktop, c.startMenu)) << c.name;
        EXPECT_EQ(c.desktop, FileExists(DesktopLinkPath())) << c.name;
        EXPECT_EQ(c.startMenu, FileExists(StartMenuLinkPath())) << c.name;
        EXPECT_EQ(c.startMenu, FolderExists(ProgramsFolder() + "\\Quilmora")) << c.name;
    }
}

struct CloseCase {
    const char* name;
    void (*close)(HWND dialog);
};

static void PressCancel(HWND dialog)
{
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
}

TEST_F(ShortcutDialog, CancelEscAndCloseBoxWriteNothing)
{
    static const CloseCase cases[] = {
        {"Cancel button", PressCancel},
        {"Esc key", PressEscape},
        {"close box", PressCloseBox},
    };
    for (const CloseCase& c : cases) {
        RunningUtility run;
        ASSERT_TRUE(StartUtility(&run)) << c.name;
        HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
        ASSERT_TRUE(dialog && IsShortcutDialog(dialog)) << c.name;
        c.close(dialog);
        EXPECT_EQ(0u, WaitForExitCode(&run, 10000)) << c.name;
        CloseUtility(&run);
        EXPECT_FALSE(FileExists(DesktopLinkPath())) << c.name;
        EXPECT_FALSE(FolderExists(ProgramsFolder() + "\\Quilmora")) << c.name;
    }
}

// The id of the control that has the keyboard focus on the utility's thread; 0 for none.
static int FocusedControl(DWORD threadId)
{
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    if (!GetGUIThreadInfo(threadId, &thread) || !thread.hwndFocus)
        return 0;
    return GetDlgCtrlID(thread.hwndFocus);
}

// A key pressed and let go, as the keyboard delivers it to the focused control: through the
// dialog's modal loop, which gives Tab, Enter and Esc to the dialog manager.
static void PressKey(DWORD threadId, WORD key)
{
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(threadId, &thread);
    LPARAM scanCode = (LPARAM)MapVirtualKeyA(key, MAPVK_VK_TO_VSC) << 16;
    PostMessageA(thread.hwndFocus, WM_KEYDOWN, key, scanCode | 1);
    PostMessageA(thread.hwndFocus, WM_KEYUP, key, scanCode | 0xC0000001);
}

// Waits up to two seconds for the focus to come to the control.
static bool FocusComesTo(DWORD threadId, int id)
{
    for (int waited = 0; waited < 2000 && FocusedControl(threadId) != id; waited += 10)
        Sleep(10);
    return FocusedControl(threadId) == id;
}

struct KeyStep {
    const char* name;
    WORD key;
    int focusAfter;
    bool desktopTickedAfter;
};

// A user with the keyboard alone: the focus starts on OK, Tab walks the four controls in
// their order and comes round again, Space unticks the focused box, Enter presses OK.
static void UseKeyboard(RunningUtility* run, HWND dialog)
{
    static const KeyStep steps[] = {
        {"the focus starts on OK", 0, IDOK, true},
        {"Tab", VK_TAB, IDC_DESKTOP_LINK, true},
        {"Tab", VK_TAB, IDC_STARTMENU_LINK, true},
        {"Tab", VK_TAB, IDCANCEL, true},
        {"Tab", VK_TAB, IDOK, true},
        {"Tab", VK_TAB, IDC_DESKTOP_LINK, true},
        {"Space", VK_SPACE, IDC_DESKTOP_LINK, false},
    };
    DWORD thread = run->process.dwThreadId;
    for (const KeyStep& step : steps) {
        if (step.key)
            PressKey(thread, step.key);
        ASSERT_TRUE(FocusComesTo(thread, step.focusAfter))
            << step.name << ": the focus is on " << FocusedControl(thread);
        int ticked = BST_UNCHECKED;
        for (int waited = 0; waited < 2000; waited += 10) {
            ticked = (int)SendDlgItemMessageA(dialog, IDC_DESKTOP_LINK, BM_GETCHECK, 0, 0);
            if ((ticked == BST_CHECKED) == step.desktopTickedAfter)
                break;
            Sleep(10);
        }
        ASSERT_EQ(step.desktopTickedAfter, ticked == BST_CHECKED) << step.name;
    }
    PressKey(thread, VK_RETURN);
}

TEST_F(ShortcutDialog, KeyboardAlone)
{
    RunningUtility run;
    ASSERT_TRUE(StartUtility(&run));
    HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
    EXPECT_TRUE(dialog && IsShortcutDialog(dialog));
    if (dialog)
        UseKeyboard(&run, dialog);
    EXPECT_EQ(0u, WaitForExitCode(&run, 5000)) << "Enter did not end the dialog";
    CloseUtility(&run);
    EXPECT_FALSE(FileExists(DesktopLinkPath())) << "the unticked box's link was written";
    ExpectProductLink(StartMenuLinkPath(), installDir);
}

TEST_F(ShortcutDialog, ExistingFoldersAreKeptAndAnOldLinkReplaced)
{
    std::string folder = ProgramsFolder() + "\\Quilmora\\Tessaven";
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExA(NULL, folder.c_str(), NULL));
    ASSERT_TRUE(WriteTextFile(folder + "\\readme.txt", "kept"));
    ASSERT_TRUE(WriteTextFile(DesktopLinkPath(), "an old file in the link's place"));
    EXPECT_EQ(0u, RunUtilityPressingOk(true, true));
    ExpectProductLink(DesktopLinkPath(), installDir);
    ExpectProductLink(StartMenuLinkPath(), installDir);
    EXPECT_EQ((std::vector<std::string>{"Tessaven.lnk", "readme.txt"}), FolderEntries(folder));
}

struct BlockedCase {
    const char* name;
    bool desktopBlocked;
    bool startMenuBlocked;
};

// Something stands in a link's way: that link is skipped silently, the other is written.
TEST_F(ShortcutDialog, ALinkThatCannotBeWrittenLeavesTheOther)
{
    static const BlockedCase cases[] = {
        {"a folder where the desktop link goes", true, false},
        {"a file where the brand folder goes", false, true},
    };
    for (const BlockedCase& c : cases) {
        RemoveProductLinks();
        if (c.desktopBlocked) {
            ASSERT_TRUE(CreateDirectoryA(DesktopLinkPath().c_str(), NULL)) << c.name;
        }
        if (c.startMenuBlocked) {
            ASSERT_TRUE(WriteTextFile(ProgramsFolder() + "\\Quilmora", "in the way")) << c.name;
        }
        EXPECT_EQ(0u, RunUtilityPressingOk(true, true)) << c.name << ": shown something or hung";
        EXPECT_EQ(c.desktopBlocked, FolderExists(DesktopLinkPath())) << c.name;
        EXPECT_EQ(!c.desktopBlocked, FileExists(DesktopLinkPath())) << c.name;
        EXPECT_EQ(!c.startMenuBlocked, FileExists(StartMenuLinkPath())) << c.name;
        if (c.startMenuBlocked) {
            EXPECT_TRUE(FileExists(ProgramsFolder() + "\\Quilmora")) << c.name;
        }
    }
}

// 表 and ソ end in the byte 0x5C: no scan may take it for a backslash.
TEST_F(ShortcutDialog, InstallFolderInCodePage932)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    std::string dir = "C:\\tests\\表示\\ソフト";
    RemoveTree("C:\\tests\\表示");
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExA(NULL, dir.c_str(), NULL));
    ASSERT_TRUE(CopyFixture("Ravok.exe", dir + "\\Ravok.exe"));
    ASSERT_TRUE(SetInstallPath(dir));
    EXPECT_EQ(0u, RunUtilityPressingOk(true, true));
    ExpectProductLink(DesktopLinkPath(), dir);
    ExpectProductLink(StartMenuLinkPath(), dir);
}
