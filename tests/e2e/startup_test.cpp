// The utility as a user starts it: one copy at a time, and the message box whenever the
// product's executable cannot be found.
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <string.h>

static const char NotInstalledText[] = "Tessavenがインストールされていません。";
static const char ErrorCaption[] = "エラー";

class Startup : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
    }
    void TearDown() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        RemoveTree("C:\\tests\\startup");
    }
};

enum Outcome { ShowsDialog, ShowsNotInstalled };

// The utility's owner window, shown or not; NULL when it has none.
static HWND OwnerWindow(DWORD processId)
{
    return FindProcessWindow(processId, "RavokShortcut", false);
}

// One OK button and no icon, which Wine's box would hold in a static control of its own.
static void ExpectOkAloneAndNoIcon(HWND box)
{
    std::vector<int> buttons;
    for (HWND item = GetWindow(box, GW_CHILD); item; item = GetWindow(item, GW_HWNDNEXT)) {
        char className[16] = "";
        GetClassNameA(item, className, sizeof className);
        if (strcmp(className, "Button") == 0)
            buttons.push_back(GetDlgCtrlID(item));
        EXPECT_EQ(NULL, (HICON)SendMessageA(item, STM_GETICON, 0, 0))
            << "an icon in control " << GetDlgCtrlID(item);
    }
    EXPECT_EQ(std::vector<int>{IDOK}, buttons);
}

// Runs the utility and answers what it shows: Cancel for the dialog, OK for the box. Both
// are owned by the utility's owner window.
static void ExpectOutcome(Outcome expected, const char* caseName)
{
    SCOPED_TRACE(caseName);
    RunningUtility run;
    ASSERT_TRUE(StartUtility(&run));
    HWND window = WaitForProcessDialog(run.process.dwProcessId, 10000);
    ASSERT_TRUE(window != NULL) << "no window came";
    HWND owner = OwnerWindow(run.process.dwProcessId);
    EXPECT_TRUE(owner != NULL) << "no owner window";
    EXPECT_EQ(owner, GetWindow(window, GW_OWNER)) << "the window's owner, not the owner window";
    if (expected == ShowsDialog) {
        EXPECT_TRUE(IsShortcutDialog(window))
            << "expected the dialog, got \"" << WindowText(window) << "\"";
        ClickButton(window, IDCANCEL);
    } else {
        ExpectOkAloneAndNoIcon(window);
        MessageBoxSeen seen;
        EXPECT_TRUE(AnswerMessageBox(window, &seen)) << "expected the message box, got the dialog";
        EXPECT_EQ(ErrorCaption, seen.caption);
        EXPECT_EQ(NotInstalledText, seen.text);
        if (IsShortcutDialog(window))
            ClickButton(window, IDCANCEL);
    }
    EXPECT_EQ(0u, WaitForExitCode(&run, 10000));
    CloseUtility(&run);
    EXPECT_FALSE(FileExists(DesktopLinkPath()));
}

TEST_F(Startup, NoProductKeyShowsNotInstalled)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    ExpectOutcome(ShowsNotInstalled, "no registry key");
}

TEST_F(Startup, InstalledProductShowsDialog)
{
    ASSERT_NE("", InstallStandIn("startup"));
    ExpectOutcome(ShowsDialog, "stand-in installed");
}

struct InstallCase {
    const char* name;
    // Prepares C:\tests\startup and the registry; returns false when set-up failed.
    bool (*prepare)(const std::string& folder);
    Outcome expected;
};

static bool ValueWithoutExe(const std::string& folder)
{
    return SetInstallPath(folder);
}

static bool FolderNamedLikeExe(const std::string& folder)
{
    return SetInstallPath(folder) && CreateDirectoryA((folder + "\\Ravok.exe").c_str(), NULL);
}

static bool TrailingBackslash(const std::string& folder)
{
    return CopyFixture("Ravok.exe", folder + "\\Ravok.exe") && SetInstallPath(folder + "\\");
}

// A value that fills all 260 bytes of the buffer with no terminator.
static bool UnterminatedFullBuffer(const std::string&)
{
    std::string value(260, 'A');
    return SetInstallPathValue(REG_SZ, value.data(), (DWORD)value.size());
}

static bool ValueOver259Bytes(const std::string&)
{
    std::string value = "C:\\" + std::string(297, 'A');
    return SetInstallPathValue(REG_SZ, value.c_str(), (DWORD)value.size() + 1);
}

// The value fits, but the value with "\Ravok.exe" does not.
static bool ExePathOver259Bytes(const std::string& folder)
{
    std::string value = folder + "\\" + std::string(250 - folder.size() - 1, 'B');
    return value.size() == 250 && SetInstallPath(value);
}

// A folder that the code page cannot name, its path stored in UTF-16 without a terminator.
static bool UnterminatedOutsideTheCodePage(const std::string& folder)
{
    std::wstring product = WideText(folder) + L"\\𠮷田";
    std::wstring fixture = WideText(BuildPath("tests\\fixtures\\Ravok.exe"));
    HKEY key;
    if (!CreateDirectoryW(product.c_str(), NULL) ||
        !CopyFileW(fixture.c_str(), (product + L"\\Ravok.exe").c_str(), FALSE) ||
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quilmora\\Tessaven", 0, NULL, 0,
                        KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    DWORD size = (DWORD)(product.size() * sizeof(WCHAR));
    std::string exact = FollowedByNonzeroUnit(product.c_str(), size);
    LONG status = RegSetValueExW(key, L"InstallPath", 0, REG_SZ, (const BYTE*)exact.data(), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

TEST_F(Startup, InstallCheckTable)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    static const InstallCase cases[] = {
        {"value but no executable", ValueWithoutExe, ShowsNotInstalled},
        {"a folder named Ravok.exe", FolderNamedLikeExe, ShowsNotInstalled},
        {"trailing backslash is taken unchanged", TrailingBackslash, ShowsDialog},
        {"260 bytes without terminator", UnterminatedFullBuffer, ShowsNotInstalled},
        {"value of 300 bytes", ValueOver259Bytes, ShowsNotInstalled},
        {"executable path over 259 bytes", ExePathOver259Bytes, ShowsNotInstalled},
        {"UTF-16 without terminator, outside the code page", UnterminatedOutsideTheCodePage,
         ShowsDialog},
    };
    for (const InstallCase& c : cases) {
        RemoveBrandKey();
        RemoveWideTree(L"C:\\tests\\startup");
        std::string folder = ScratchFolder("startup");
        ASSERT_TRUE(c.prepare(folder)) << c.name;
        ExpectOutcome(c.expected, c.name);
    }
    RemoveWideTree(L"C:\\tests\\startup");
}

struct HolderCase {
    const char* name;
    DWORD access;
    DWORD shareMode;
    Outcome expected;
};

// Windows' loader keeps a running program's image open for reading with read sharing; Wine
// does not, so a second handle plays the running product. A holder that writes or renames
// the file lets others read it only if they share that access in turn.
TEST_F(Startup, ExecutableHeldByAnotherProgram)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    static const HolderCase cases[] = {
        {"held as a running program is", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
         ShowsDialog},
        {"held for writing, reading shared", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
         ShowsDialog},
        {"held for deleting, reading shared", DELETE, FILE_SHARE_READ, ShowsDialog},
        {"held with no sharing", GENERIC_READ, 0, ShowsNotInstalled},
    };
    std::string folder = InstallStandIn("startup");
    ASSERT_NE("", folder);
    for (const HolderCase& c : cases) {
        HANDLE holder = CreateFileA((folder + "\\Ravok.exe").c_str(), c.access, c.shareMode, NULL,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder) << c.name;
        ExpectOutcome(c.expected, c.name);
        CloseHandle(holder);
    }
}

TEST_F(Startup, SecondCopyLeavesTheFirstAlone)
{
    ASSERT_NE("", InstallStandIn("startup"));
    RunningUtility first;
    ASSERT_TRUE(StartUtility(&first));
    HWND dialog = WaitForProcessDialog(first.process.dwProcessId, 10000);
    ASSERT_TRUE(dialog && IsShortcutDialog(dialog));
    std::string caption = WindowText(dialog);

    RunningUtility second;
    ASSERT_TRUE(StartUtility(&second));
    EXPECT_EQ(0u, WaitForExitCode(&second, 5000)) << "the second copy did not end at once";
    EXPECT_EQ(NULL, WaitForProcessDialog(second.process.dwProcessId, 0));
    CloseUtility(&second);

    EXPECT_TRUE(IsWindowVisible(dialog)) << "the first copy's dialog went away";
    EXPECT_EQ(caption, WindowText(dialog));
    ClickButton(dialog, IDCANCEL);
    EXPECT_EQ(0u, WaitForExitCode(&first, 10000));
    CloseUtility(&first);

    ExpectOutcome(ShowsDialog, "a new copy after the first has ended");
}

TEST_F(Startup, SecondCopyWhileMessageBoxShows)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    RunningUtility first;
    ASSERT_TRUE(StartUtility(&first));
    HWND box = WaitForProcessDialog(first.process.dwProcessId, 10000);
    ASSERT_TRUE(box && !IsShortcutDialog(box));

    RunningUtility second;
    ASSERT_TRUE(StartUtility(&second));
    EXPECT_EQ(0u, WaitForExitCode(&second, 5000));
    CloseUtility(&second);

    MessageBoxSeen seen;
    EXPECT_TRUE(AnswerMessageBox(box, &seen));
    EXPECT_EQ(NotInstalledText, seen.text);
    EXPECT_EQ(0u, WaitForExitCode(&first, 10000));
    CloseUtility(&first);
}

// The name made by a copy running elevated or as another user, with a DACL that does not let
// this user in. The test holds it, and first sees for itself that the name refuses both the
// open and the create, as the utility will meet it.
TEST_F(Startup, NameThatThisUserMayNotOpenCountsAsAnotherCopy)
{
    ASSERT_NE("", InstallStandIn("startup"));
    HANDLE holder = HoldNameThisUserMayNotOpen();
    ASSERT_TRUE(holder != NULL) << "error " << GetLastError();

    HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "RavokShortcut");
    DWORD openError = GetLastError();
    HANDLE created = CreateMutexA(NULL, TRUE, "RavokShortcut");
    DWORD createError = GetLastError();
    EXPECT_EQ((HANDLE)NULL, opened) << "open";
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, openError) << "open";
    EXPECT_EQ((HANDLE)NULL, created) << "create";
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, createError) << "create";
    if (opened)
        CloseHandle(opened);
    if (created)
        CloseHandle(created);

    RunningUtility run;
    ASSERT_TRUE(StartUtility(&run));
    HWND shown = WaitForProcessDialog(run.process.dwProcessId, 5000);
    EXPECT_EQ(NULL, shown) << "the copy showed \"" << WindowText(shown) << "\"";
    if (shown)
        ClickButton(shown, IDCANCEL);
    EXPECT_EQ(0u, WaitForExitCode(&run, 5000));
    CloseUtility(&run);
    CloseHandle(holder);
}

// What the starting program asked for: the show command when STARTF_USESHOWWINDOW says so,
// else SW_SHOWDEFAULT, which the platform shows as normal when nothing was asked for.
struct ShowCase {
    const char* name;
    DWORD startupFlags;
    WORD showWindow;
    bool visible;
    bool minimized;
    bool maximized;
};

// The owner window is the program's taskbar entry: a zero-size popup of its own class and
// title, shown as the starting program asked.
TEST_F(Startup, OwnerWindowIsShownAsAsked)
{
    static const ShowCase cases[] = {
        {"no show command given", 0, SW_HIDE, true, false, false},
        {"a show command without the flag is not taken", 0, SW_SHOWMINNOACTIVE, true, false, false},
        {"minimized", STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, true, true, false},
        {"maximized", STARTF_USESHOWWINDOW, SW_SHOWMAXIMIZED, true, false, true},
        {"hidden", STARTF_USESHOWWINDOW, SW_HIDE, false, false, false},
    };
    ASSERT_NE("", InstallStandIn("startup"));
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunningUtility run;
        ASSERT_TRUE(StartUtility(&run, 0, c.startupFlags, c.showWindow));
        // The dialog is made only after the owner is shown: once it exists, shown or not, the
        // owner is as it stays. Input idle tells less: any wait for messages before it sets it.
        EXPECT_TRUE(WaitForProcessWindow(run.process.dwProcessId, "#32770", false, 10000))
            << "no dialog";
        HWND owner = OwnerWindow(run.process.dwProcessId);
        EXPECT_TRUE(owner != NULL) << "no owner window";
        EXPECT_EQ(c.visible, IsWindowVisible(owner) != 0);
        EXPECT_EQ(c.minimized, IsIconic(owner) != 0);
        EXPECT_EQ(c.maximized, IsZoomed(owner) != 0);
        if (c.visible && !c.minimized && !c.maximized) {
            EXPECT_EQ("RavokShortcut", WindowText(owner));
            EXPECT_EQ(0x1003u, GetClassLongA(owner, GCL_STYLE));
            EXPECT_EQ((LONG)WS_EX_APPWINDOW, GetWindowLongA(owner, GWL_EXSTYLE));
            // The modal dialog disables its owner; the system clips every top-level window.
            LONG style = GetWindowLongA(owner, GWL_STYLE) & ~(WS_DISABLED | WS_CLIPSIBLINGS);
            EXPECT_EQ((LONG)(WS_POPUP | WS_VISIBLE), style);
            RECT rect = {-1, -1, -1, -1};
            GetWindowRect(owner, &rect);
            EXPECT_EQ("0,0 to 0,0", std::to_string(rect.left) + "," + std::to_string(rect.top) +
                                        " to " + std::to_string(rect.right) + "," +
                                        std::to_string(rect.bottom));
        }
        EXPECT_EQ(STILL_ACTIVE, WaitForExitCode(&run, 0)) << "the utility ended by itself";
        CloseUtility(&run);
    }
}

// Wine gives no other process a window class's icon. A probe with the utility's start-up and
// owner window reads it from inside and shows the icon's resource id and module as its
// dialog's caption.
TEST_F(Startup, OwnerWindowClassIconIsTheProgramsIcon)
{
    ASSERT_NE("", InstallStandIn("startup"));
    std::string probe = BuildPath("tests\\probes\\owner_icon_probe.exe");
    RunningUtility run;
    ASSERT_TRUE(StartProgram(&run, probe));
    HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
    // The module as the ANSI call names it: the long name, which the code page may not write,
    // in MAX_PATH bytes; a longer one is cut, and then only the icon's id is compared.
    std::string module = AnsiText(BuildPathW("tests\\probes\\owner_icon_probe.exe"));
    std::string caption = WindowText(dialog);
    if (module.size() < MAX_PATH)
        EXPECT_EQ("111\t" + module, caption);
    else
        EXPECT_EQ("111\t", caption.substr(0, 4));
    if (dialog)
        ClickButton(dialog, IDCANCEL);
    EXPECT_EQ(0u, WaitForExitCode(&run, 5000));
    CloseUtility(&run);
}

// Waits on the name as another program might, and gives it back when it got it.
static DWORD WaitOnName(HANDLE name, DWORD timeoutMs)
{
    DWORD result = WaitForSingleObject(name, timeoutMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        ReleaseMutex(name);
    return result;
}

struct EndingCase {
    const char* name;
    bool installed; // the dialog comes, and is cancelled; else the message box, answered
};

// While the copy runs it owns its name; once it has ended, a program waiting on the name gets
// it as released, not abandoned by a copy that ended holding it.
TEST_F(Startup, NameIsOwnedWhileShownAndReleasedAtTheEnd)
{
    static const EndingCase cases[] = {
        {"message box answered", false},
        {"dialog cancelled", true},
    };
    for (const EndingCase& c : cases) {
        RemoveBrandKey();
        if (c.installed) {
            ASSERT_NE("", InstallStandIn("startup")) << c.name;
        }
        RunningUtility run;
        ASSERT_TRUE(StartUtility(&run)) << c.name;
        HWND window = WaitForProcessDialog(run.process.dwProcessId, 10000);
        ASSERT_TRUE(window != NULL) << c.name << ": no window came";
        ASSERT_EQ(c.installed, IsShortcutDialog(window)) << c.name << ": the shortcut dialog";
        HANDLE name = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, "RavokShortcut");
        ASSERT_TRUE(name != NULL) << c.name << ": error " << GetLastError();
        EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitOnName(name, 0)) << c.name << ": not owned while shown";

        MessageBoxSeen seen;
        if (c.installed)
            ClickButton(window, IDCANCEL);
        else
            EXPECT_TRUE(AnswerMessageBox(window, &seen)) << c.name;
        EXPECT_EQ(0u, WaitForExitCode(&run, 10000)) << c.name;
        EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitOnName(name, 5000)) << c.name << ": not released";
        CloseHandle(name);
    }
}
