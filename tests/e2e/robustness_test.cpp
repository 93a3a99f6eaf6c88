// The utility on machines we do not control: whatever "InstallPath" holds and whatever stands
// in the user's folders, it shows the dialog or the message box, or skips a link, and ends
// with exit code 0. Every link it writes starts Ravok.exe in the install folder.
#include "robustness_support.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

static const char NotInstalledText[] = "Tessavenがインストールされていません。";
static const char ErrorCaption[] = "エラー";
static const char Scratch[] = "robust";
static const char InstallFolder[] = "C:\\tests\\robust";
// The root of the drive that the utility's current folder is on.
static const char DriveRootExe[] = "C:\\Ravok.exe";

static bool MakeFolders(const std::string& folder)
{
    int made = SHCreateDirectoryExA(NULL, folder.c_str(), NULL);
    return made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS;
}

// Ravok.exe, the stand-in product, at path; the folders on the way are made.
static bool PlaceExe(const std::string& path)
{
    std::string folder = path.substr(0, path.find_last_of('\\'));
    return MakeFolders(folder) && CopyFixture("Ravok.exe", path);
}

static void ExpectNoLinks()
{
    EXPECT_FALSE(FileExists(DesktopLinkPath())) << "a desktop link was written";
    EXPECT_FALSE(FolderExists(ProgramsFolder() + "\\Quilmora")) << "a Start-menu folder was made";
}

static void ExpectLinkTo(const std::string& linkPath, const std::string& target)
{
    LinkFields fields;
    ASSERT_TRUE(ReadLinkThroughShell(linkPath, &fields)) << "no link at " << linkPath;
    EXPECT_EQ(target, fields.path) << linkPath;
    EXPECT_TRUE(SameFile(target, fields.iconPath))
        << linkPath << ": icon from \"" << fields.iconPath << "\"";
}

enum Seen { SawDialog, SawNotInstalled, SawNothing };

// Runs the utility as a user would: OK in the dialog, with both boxes ticked as they come, or
// OK in the message box. Stores the exit code, STILL_ACTIVE when it did not end in time.
static Seen RunAnsweringWhatComes(DWORD* exitCode)
{
    RunningUtility run;
    *exitCode = STILL_ACTIVE;
    if (!StartUtility(&run))
        return SawNothing;
    HWND window = WaitForProcessDialog(run.process.dwProcessId, 10000);
    Seen seen = SawNothing;
    MessageBoxSeen box;
    if (window && IsShortcutDialog(window)) {
        PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
        seen = SawDialog;
    } else if (AnswerMessageBox(window, &box)) {
        EXPECT_EQ(ErrorCaption, box.caption);
        EXPECT_EQ(NotInstalledText, box.text);
        seen = SawNotInstalled;
    }
    *exitCode = WaitForExitCode(&run, 10000);
    CloseUtility(&run);
    return seen;
}

class Robustness : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        GetCurrentDirectoryA(sizeof savedDirectory, savedDirectory);
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(savedDirectory);
        RemoveBrandKey();
        RemoveProductLinks();
        RemoveTree(DriveRootExe);
        RemoveTree(InstallFolder);
    }
    char savedDirectory[MAX_PATH];
};

// --- Whatever "InstallPath" holds ------------------------------------------------------------

enum Holder { NoHolder, HeldWithoutSharing, HeldAsRunning };

struct ValueCase {
    const char* name;
    DWORD type;
    std::string data;              // the value's bytes exactly as stored
    std::vector<std::string> exes; // where Ravok.exe is placed: the product, or a decoy
    std::string plainFile;         // a file that stands in the way, or ""
    Holder holder;                 // a program that holds exes[0] open
    std::string linkTarget;        // what both links start; "": the message box comes
};

static std::string Terminated(const std::string& text)
{
    return text + '\0';
}

// A string value of exactly byteCount bytes, its terminator included.
static std::string ValueOfBytes(size_t byteCount)
{
    std::string text = std::string(InstallFolder) + "\\";
    return Terminated(text + std::string(byteCount - text.size() - 1, 'A'));
}

// A path of exactly byteCount bytes below the install folder, in names made of characters
// whose second byte is 0x5C; each name stays short enough for the Unix side.
static std::string DoubleBytePath(size_t byteCount)
{
    static const char* const characters[] = {"表", "ソ", "能"};
    std::string path = InstallFolder;
    for (int n = 0; path.size() + 1 + 2 <= byteCount; n++) {
        path += "\\";
        for (int i = 0; i < 40 && path.size() + 2 <= byteCount; i++)
            path += characters[(n + i) % 3];
    }
    return path + std::string(byteCount - path.size(), 'x');
}

static std::vector<ValueCase> ValueCases()
{
    std::string folder = InstallFolder;
    std::string exe = folder + "\\Ravok.exe";
    std::string longest = DoubleBytePath(MAX_PATH - 1 - strlen("\\Ravok.exe"));
    return {
        {"REG_SZ", REG_SZ, Terminated(folder), {exe}, "", NoHolder, exe},
        {"REG_EXPAND_SZ holding a plain path",
         REG_EXPAND_SZ,
         Terminated(folder),
         {exe},
         "",
         NoHolder,
         exe},
        // Nothing expands the variable: the text names no folder.
        {"REG_EXPAND_SZ holding a variable",
         REG_EXPAND_SZ,
         Terminated("%SystemDrive%\\tests\\robust"),
         {exe},
         "",
         NoHolder,
         ""},
        // The type is not asked for; the first string is the path.
        {"REG_MULTI_SZ", REG_MULTI_SZ, Terminated(Terminated(folder)), {exe}, "", NoHolder, exe},
        {"REG_DWORD", REG_DWORD, std::string("\x01\0\0\0", 4), {exe}, "", NoHolder, ""},
        {"REG_BINARY of no path",
         REG_BINARY,
         std::string("\x5C\x81\xFF\x00\xdd", 5),
         {exe},
         "",
         NoHolder,
         ""},
        // The lead byte would pair with the backslash that the utility appends, making
        // "inner―Ravok.exe" beside the folder: a different file.
        {"REG_BINARY ending in half a character",
         REG_BINARY,
         Terminated(folder + "\\inner\x81"),
         {folder + "\\inner\\Ravok.exe", folder + "\\inner\x81\x5CRavok.exe"},
         "",
         NoHolder,
         ""},
        {"REG_SZ ending in half a character",
         REG_SZ,
         Terminated(folder + "\\inner\x81"),
         {folder + "\\inner\\Ravok.exe", folder + "\\inner\x81\x5CRavok.exe"},
         "",
         NoHolder,
         ""},
        // "\Ravok.exe" would be the root of the current drive.
        {"empty", REG_SZ, Terminated(""), {DriveRootExe}, "", NoHolder, ""},
        {"zero-length", REG_SZ, "", {DriveRootExe}, "", NoHolder, ""},
        {"stored without terminator", REG_SZ, folder, {exe}, "", NoHolder, exe},
        // A string ends at its first zero, as every reader of the value takes it.
        {"embedded zero",
         REG_SZ,
         Terminated(Terminated(folder) + "\\decoy"),
         {exe, folder + "\\decoy\\Ravok.exe"},
         "",
         NoHolder,
         exe},
        {"258 bytes", REG_SZ, ValueOfBytes(258), {exe}, "", NoHolder, ""},
        {"259 bytes", REG_SZ, ValueOfBytes(259), {exe}, "", NoHolder, ""},
        {"260 bytes", REG_SZ, ValueOfBytes(260), {exe}, "", NoHolder, ""},
        {"261 bytes", REG_SZ, ValueOfBytes(261), {exe}, "", NoHolder, ""},
        {"300 bytes", REG_SZ, ValueOfBytes(300), {exe}, "", NoHolder, ""},
        {"64 KiB", REG_SZ, ValueOfBytes(65536), {exe}, "", NoHolder, ""},
        {"longest that fits, in double-byte names",
         REG_SZ,
         Terminated(longest),
         {longest + "\\Ravok.exe"},
         "",
         NoHolder,
         longest + "\\Ravok.exe"},
        // The shell stores the target resolved: the doubled backslash collapses, '/' turns '\'.
        {"trailing backslash", REG_SZ, Terminated(folder + "\\"), {exe}, "", NoHolder, exe},
        {"forward slashes", REG_SZ, Terminated("C:/tests/robust"), {exe}, "", NoHolder, exe},
        // The utility runs in the install folder here; a relative path would follow wherever
        // it was started from.
        {"relative path",
         REG_SZ,
         Terminated("app"),
         {folder + "\\app\\Ravok.exe"},
         "",
         NoHolder,
         ""},
        {"drive-relative path",
         REG_SZ,
         Terminated("C:app"),
         {folder + "\\app\\Ravok.exe"},
         "",
         NoHolder,
         ""},
        {"UNC path of no server",
         REG_SZ,
         Terminated("\\\\tessaven-nohost\\apps\\robust"),
         {exe},
         "",
         NoHolder,
         ""},
        {"a folder that is a file",
         REG_SZ,
         Terminated(folder + "\\file"),
         {exe},
         folder + "\\file",
         NoHolder,
         ""},
        {"表示",
         REG_SZ,
         Terminated(folder + "\\表示"),
         {folder + "\\表示\\Ravok.exe"},
         "",
         NoHolder,
         folder + "\\表示\\Ravok.exe"},
        {"ソフト",
         REG_SZ,
         Terminated(folder + "\\ソフト"),
         {folder + "\\ソフト\\Ravok.exe"},
         "",
         NoHolder,
         folder + "\\ソフト\\Ravok.exe"},
        {"能力",
         REG_SZ,
         Terminated(folder + "\\能力"),
         {folder + "\\能力\\Ravok.exe"},
         "",
         NoHolder,
         folder + "\\能力\\Ravok.exe"},
        {"ending in 表 before the backslash",
         REG_SZ,
         Terminated(folder + "\\表"),
         {folder + "\\表\\Ravok.exe"},
         "",
         NoHolder,
         folder + "\\表\\Ravok.exe"},
        {"executable missing", REG_SZ, Terminated(folder), {}, "", NoHolder, ""},
        {"a folder named Ravok.exe", REG_SZ, Terminated(folder), {}, exe + "\\", NoHolder, ""},
        {"executable held with no sharing",
         REG_SZ,
         Terminated(folder),
         {exe},
         "",
         HeldWithoutSharing,
         ""},
        // Windows' loader holds a running program's image with read sharing; Wine does not,
        // so a second handle plays the running product.
        {"executable held as a running program is",
         REG_SZ,
         Terminated(folder),
         {exe},
         "",
         HeldAsRunning,
         exe},
    };
}

// Puts the case's files in place; a plain file ending in a backslash is made a folder.
static bool PrepareValueCase(const ValueCase& c)
{
    for (const std::string& exe : c.exes)
        if (!PlaceExe(exe))
            return false;
    if (!c.plainFile.empty() && c.plainFile.back() == '\\')
        return CreateDirectoryA(c.plainFile.c_str(), NULL) != 0;
    if (!c.plainFile.empty() && !WriteTextFile(c.plainFile, "no folder"))
        return false;
    return SetInstallPathValue(c.type, c.data.data(), (DWORD)c.data.size());
}

static HANDLE HoldExe(const ValueCase& c)
{
    if (c.holder == NoHolder)
        return NULL;
    DWORD share = c.holder == HeldAsRunning ? FILE_SHARE_READ | FILE_SHARE_DELETE : 0;
    return CreateFileA(c.exes[0].c_str(), GENERIC_READ, share, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

TEST_F(Robustness, InstallPathValues)
{
    for (const ValueCase& c : ValueCases()) {
        SCOPED_TRACE(c.name);
        RemoveBrandKey();
        RemoveTree(DriveRootExe);
        std::string folder = ScratchFolder(Scratch);
        ASSERT_TRUE(PrepareValueCase(c)) << "set-up failed";
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        HANDLE holder = HoldExe(c);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder) << "the executable could not be held";

        DWORD exitCode;
        Seen seen = RunAnsweringWhatComes(&exitCode);
        if (holder)
            CloseHandle(holder);
        SetCurrentDirectoryA(savedDirectory);

        EXPECT_EQ(0u, exitCode);
        if (c.linkTarget.empty()) {
            EXPECT_EQ(SawNotInstalled, seen) << "expected the message box";
            ExpectNoLinks();
        } else {
            EXPECT_EQ(SawDialog, seen) << "expected the dialog";
            ExpectLinkTo(DesktopLinkPath(), c.linkTarget);
            ExpectLinkTo(StartMenuLinkPath(), c.linkTarget);
        }
        RemoveProductLinks();
    }
}
