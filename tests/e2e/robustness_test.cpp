// The utility on machines we do not control: whatever "InstallPath" holds and whatever stands
// in the user's folders, it shows the dialog or the message box, or skips a link, and ends
// with exit code 0. Every link it writes starts Ravok.exe in the install folder.
#include "robustness_support.h"
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

static const char Scratch[] = "robust";
static const char InstallFolder[] = "C:\\tests\\robust";
// Ravok.exe at the root of the drive that the utility's current folder is on.
static const char DriveRootExe[] = "C:\\Ravok.exe";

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

// Other drives: D: and a server's share name C:\tests, and Z: is the Unix side's root, where
// the install folder is found as well.
static const char ServerShare[] = "\\\\tessaven-host\\tests";

// Where Wine keeps its drives and server shares, on the Unix side.
static std::string DosDevicesFolder()
{
    std::string drive = UnixPath(L"C:\\");
    while (!drive.empty() && drive.back() == '/')
        drive.pop_back();
    return drive.substr(0, drive.find_last_of('/'));
}

// Maps D: and the share to C:\tests (or removes both), and waits until the drive is there or
// gone. Wine names them in its dosdevices folder, which only the Unix side can change.
static bool MapOtherDrives(bool mapped)
{
    CreateDirectoryA("C:\\tests", NULL);
    std::string devices = "'" + DosDevicesFolder();
    std::string tests = "'" + UnixPath(L"C:\\tests") + "'";
    std::string command = mapped ? "/bin/sh -c \"mkdir -p " + devices +
                                       "/unc/tessaven-host' && ln -sfn " + tests + " " + devices +
                                       "/d:' && ln -sfn " + tests + " " + devices +
                                       "/unc/tessaven-host/tests'\""
                                 : "/bin/sh -c \"rm -rf " + devices + "/d:' " + devices + "/unc'\"";
    if (!StartUnixCommand(command))
        return false;
    for (int waited = 0; waited < 5000; waited += 10) {
        bool there = GetFileAttributesA("D:\\") != INVALID_FILE_ATTRIBUTES &&
                     GetFileAttributesA(ServerShare) != INVALID_FILE_ATTRIBUTES;
        if (there == mapped)
            return true;
        Sleep(10);
    }
    return false;
}

// The install folder as a path on Z:.
static std::string OnUnixRoot(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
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
        const char* noDrives;
        if (UnixSideAvailable(&noDrives))
            MapOtherDrives(false);
    }
    char savedDirectory[MAX_PATH];
};

// --- Whatever "InstallPath" holds ------------------------------------------------------------

// What else the machine holds besides the value and the executables.
enum Obstacle { NoObstacle, ValueIsAFile, FolderNamedLikeExe, HeldWithoutSharing, HeldAsRunning };

struct ValueCase {
    const char* name;
    DWORD type;
    std::string data;              // the value's bytes exactly as stored
    std::vector<std::string> exes; // where Ravok.exe is placed: the product, or a decoy
    Obstacle obstacle;
    std::string linkTarget; // what both links start; "": the message box comes
};

// A path below the install folder; "" is the folder itself.
static std::string At(const char* relative)
{
    return std::string(InstallFolder) + (*relative ? "\\" : "") + relative;
}

static std::string ExeAt(const char* relative)
{
    return At(relative) + "\\Ravok.exe";
}

static std::string Sz(const std::string& text)
{
    return text + '\0';
}

// A string value of exactly byteCount bytes, its terminator included.
static std::string ValueOfBytes(size_t byteCount)
{
    std::string text = At("") + "\\";
    return Sz(text + std::string(byteCount - text.size() - 1, 'A'));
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

// The bytes of a text's UTF-16 form, its terminator included.
static std::string Utf16Bytes(const std::string& text)
{
    std::wstring wide = WideText(text);
    return std::string((const char*)wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
}

static std::vector<ValueCase> ValueCases()
{
    std::string exe = ExeAt("");
    // The longest value whose executable path fits 259 bytes.
    std::string longest = DoubleBytePath(MAX_PATH - 1 - strlen("\\Ravok.exe"));
    std::string longestExe = longest + "\\Ravok.exe";
    std::string unexpanded = "%SystemDrive%\\tests\\robust";
    std::vector<std::string> exeAndDecoy = {exe, ExeAt("decoy")};
    std::string onUnixRoot = OnUnixRoot(UnixPath(L"C:\\tests\\robust"));
    // The lead byte 0x81 would pair with the backslash that the utility appends, naming
    // "inner―Ravok.exe" beside the folder: a different file, placed there as a decoy.
    std::vector<std::string> halfCharacterExes = {ExeAt("inner"), At("inner\x81\x5CRavok.exe")};
    return {
        {"REG_SZ", REG_SZ, Sz(At("")), {exe}, NoObstacle, exe},
        {"REG_EXPAND_SZ of a plain path", REG_EXPAND_SZ, Sz(At("")), {exe}, NoObstacle, exe},
        // Nothing expands the variable: the text names no folder.
        {"REG_EXPAND_SZ of %var%", REG_EXPAND_SZ, Sz(unexpanded), {exe}, NoObstacle, ""},
        // The type is not asked for; the first string is the path.
        {"REG_MULTI_SZ", REG_MULTI_SZ, Sz(Sz(At(""))), {exe}, NoObstacle, exe},
        {"REG_DWORD", REG_DWORD, std::string("\x01\0\0\0", 4), {exe}, NoObstacle, ""},
        {"REG_BINARY of no path", REG_BINARY, "\x5C\x81\xFF", {exe}, NoObstacle, ""},
        // The bytes of a binary value are a path in the ANSI code page.
        {"REG_BINARY of a path with its zero", REG_BINARY, Sz(At("")), {exe}, NoObstacle, exe},
        {"REG_BINARY of a path without a zero", REG_BINARY, At(""), {exe}, NoObstacle, exe},
        {"REG_BINARY of a path in 表ソ",
         REG_BINARY,
         Sz(At("表ソ")),
         {ExeAt("表ソ")},
         NoObstacle,
         ExeAt("表ソ")},
        {"REG_BINARY of a path in UTF-16", REG_BINARY, Utf16Bytes(At("")), {exe}, NoObstacle, exe},
        {"REG_BINARY ending in half a character", REG_BINARY, Sz(At("inner\x81")),
         halfCharacterExes, NoObstacle, ""},
        {"REG_SZ ending in half a character", REG_SZ, Sz(At("inner\x81")), halfCharacterExes,
         NoObstacle, ""},
        // "\Ravok.exe" would be the root of the current drive.
        {"empty", REG_SZ, Sz(""), {DriveRootExe}, NoObstacle, ""},
        {"zero-length", REG_SZ, "", {DriveRootExe}, NoObstacle, ""},
        {"stored without terminator", REG_SZ, At(""), {exe}, NoObstacle, exe},
        // A string ends at its first zero, as every reader of the value takes it.
        {"embedded zero", REG_SZ, Sz(Sz(At("")) + "\\decoy"), exeAndDecoy, NoObstacle, exe},
        {"258 bytes", REG_SZ, ValueOfBytes(258), {exe}, NoObstacle, ""},
        {"259 bytes", REG_SZ, ValueOfBytes(259), {exe}, NoObstacle, ""},
        {"260 bytes", REG_SZ, ValueOfBytes(260), {exe}, NoObstacle, ""},
        {"261 bytes", REG_SZ, ValueOfBytes(261), {exe}, NoObstacle, ""},
        {"300 bytes", REG_SZ, ValueOfBytes(300), {exe}, NoObstacle, ""},
        {"64 KiB", REG_SZ, ValueOfBytes(65536), {exe}, NoObstacle, ""},
        {"249 bytes in 表ソ能 names", REG_SZ, Sz(longest), {longestExe}, NoObstacle, longestExe},
        // The shell stores the target resolved: the doubled backslash collapses, '/' turns '\'.
        {"trailing backslash", REG_SZ, Sz(At("") + "\\"), {exe}, NoObstacle, exe},
        {"forward slashes", REG_SZ, Sz("C:/tests/robust"), {exe}, NoObstacle, exe},
        // The utility runs in the install folder here; a relative path would name a folder
        // below wherever it was started.
        {"relative path", REG_SZ, Sz("app"), {ExeAt("app")}, NoObstacle, ""},
        {"drive-relative path", REG_SZ, Sz("C:app"), {ExeAt("app")}, NoObstacle, ""},
        {"UNC path of no server", REG_SZ, Sz("\\\\tessaven-nohost\\apps"), {exe}, NoObstacle, ""},
        {"on drive D:", REG_SZ, Sz("D:\\robust"), {exe}, NoObstacle, "D:\\robust\\Ravok.exe"},
        {"on drive Z:", REG_SZ, Sz(onUnixRoot), {exe}, NoObstacle, onUnixRoot + "\\Ravok.exe"},
        {"on a server's share",
         REG_SZ,
         Sz(std::string(ServerShare) + "\\robust"),
         {exe},
         NoObstacle,
         std::string(ServerShare) + "\\robust\\Ravok.exe"},
        // Rooted in the current drive only, wherever the utility was started from.
        {"root-relative path", REG_SZ, Sz("\\tests\\robust"), {exe}, NoObstacle, ""},
        {"a folder that is a file", REG_SZ, Sz(At("file")), {exe}, ValueIsAFile, ""},
        {"表示", REG_SZ, Sz(At("表示")), {ExeAt("表示")}, NoObstacle, ExeAt("表示")},
        {"ソフト", REG_SZ, Sz(At("ソフト")), {ExeAt("ソフト")}, NoObstacle, ExeAt("ソフト")},
        {"能力", REG_SZ, Sz(At("能力")), {ExeAt("能力")}, NoObstacle, ExeAt("能力")},
        {"ending in 表", REG_SZ, Sz(At("表")), {ExeAt("表")}, NoObstacle, ExeAt("表")},
        {"executable missing", REG_SZ, Sz(At("")), {}, NoObstacle, ""},
        {"a folder named Ravok.exe", REG_SZ, Sz(At("")), {}, FolderNamedLikeExe, ""},
        {"executable held with no sharing", REG_SZ, Sz(At("")), {exe}, HeldWithoutSharing, ""},
        // Windows' loader holds a running program's image with read sharing; Wine does not,
        // so a second handle plays the running product.
        {"executable held as a running program is", REG_SZ, Sz(At("")), {exe}, HeldAsRunning, exe},
    };
}

static bool PrepareValueCase(const ValueCase& c)
{
    for (const std::string& exe : c.exes)
        if (!PlaceExe(exe))
            return false;
    if (c.obstacle == ValueIsAFile && !WriteTextFile(At("file"), "no folder"))
        return false;
    if (c.obstacle == FolderNamedLikeExe && !CreateDirectoryA(ExeAt("").c_str(), NULL))
        return false;
    return SetInstallPathValue(c.type, c.data.data(), (DWORD)c.data.size());
}

static HANDLE HoldExe(const ValueCase& c)
{
    if (c.obstacle != HeldWithoutSharing && c.obstacle != HeldAsRunning)
        return NULL;
    DWORD share = c.obstacle == HeldAsRunning ? FILE_SHARE_READ | FILE_SHARE_DELETE : 0;
    return CreateFileA(c.exes[0].c_str(), GENERIC_READ, share, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// The cases on D:, Z: and the server's share, which only the Unix side can map.
static bool OnOtherDrive(const ValueCase& c)
{
    return c.data.rfind("D:", 0) == 0 || c.data.rfind("Z:", 0) == 0 ||
           c.data.rfind(ServerShare, 0) == 0;
}

// The cases whose bytes are Japanese names in code page 932.
static bool InCodePage932(const ValueCase& c)
{
    for (char byte : c.data)
        if ((unsigned char)byte >= 0x80)
            return true;
    return false;
}

TEST_F(Robustness, InstallPathValues)
{
    const char* noDrives = "";
    bool drives = UnixSideAvailable(&noDrives);
    const char* not932 = "";
    bool at932 = AnsiCodePageIs932(&not932);
    if (drives) {
        ASSERT_TRUE(MapOtherDrives(true)) << "D: and the server's share could not be mapped";
    }
    for (const ValueCase& c : ValueCases()) {
        if ((!drives && OnOtherDrive(c)) || (!at932 && InCodePage932(c)))
            continue;
        SCOPED_TRACE(c.name);
        RemoveBrandKey();
        RemoveTree(DriveRootExe);
        std::string folder = ScratchFolder(Scratch);
        ASSERT_TRUE(PrepareValueCase(c)) << "set-up failed";
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        HANDLE holder = HoldExe(c);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder) << "the executable could not be held";

        DWORD exitCode;
        Seen seen = RunAnsweringWhatComes(&exitCode, c.obstacle == NoObstacle ? c.linkTarget : "");
        if (holder)
            CloseHandle(holder);
        SetCurrentDirectoryA(savedDirectory);

        EXPECT_EQ(0u, exitCode);
        if (c.linkTarget.empty()) {
            EXPECT_EQ(SawNotInstalled, seen) << "expected the message box";
            ExpectNoLinks();
        } else {
            EXPECT_EQ(SawDialog, seen) << "expected the dialog";
            EXPECT_TRUE(LinkStarts(DesktopLinkPath(), c.linkTarget));
            EXPECT_TRUE(LinkStarts(StartMenuLinkPath(), c.linkTarget));
        }
        RemoveProductLinks();
    }
    std::string skipped;
    if (!drives)
        skipped = std::string("the cases on D:, Z: and a server's share: ") + noDrives;
    if (!at932)
        skipped += (skipped.empty() ? "" : "; ") + std::string("the Japanese names: ") + not932;
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// --- Whatever stands in the user's folders ---------------------------------------------------

// The user's folders as the shell gives them before a case changes anything.
struct UserPaths {
    std::string desktop;
    std::string desktopLink;
    std::string programs;
    std::string brandFolder;
    std::string titleFolder;
    std::string startMenuLink;
    std::string desktopSetting;
    std::string programsSetting;
};

static UserPaths LookUpUserPaths()
{
    UserPaths paths;
    paths.desktop = DesktopFolder();
    paths.desktopLink = DesktopLinkPath();
    paths.programs = ProgramsFolder();
    paths.brandFolder = paths.programs + "\\Quilmora";
    paths.titleFolder = paths.brandFolder + "\\Tessaven";
    paths.startMenuLink = StartMenuLinkPath();
    paths.desktopSetting = UserShellFolderSetting("Desktop");
    paths.programsSetting = UserShellFolderSetting("Programs");
    return paths;
}

// A folder that cannot be made: its parent is a file.
static const char UnmakeableFolder[] = "blocked\\folder";

static bool FolderAtDesktopLink(const UserPaths& paths)
{
    return CreateDirectoryA(paths.desktopLink.c_str(), NULL) != 0;
}

static bool FolderAtStartMenuLink(const UserPaths& paths)
{
    return MakeFolders(paths.startMenuLink);
}

static bool FileAtBrandFolder(const UserPaths& paths)
{
    return WriteTextFile(paths.brandFolder, "no folder");
}

static bool FileAtTitleFolder(const UserPaths& paths)
{
    return MakeFolders(paths.brandFolder) && WriteTextFile(paths.titleFolder, "no folder");
}

static bool ReadOnlyDesktopLink(const UserPaths& paths)
{
    return WriteTextFile(paths.desktopLink, "\xdd\xdd\xdd\xdd") &&
           SetFileAttributesA(paths.desktopLink.c_str(), FILE_ATTRIBUTE_READONLY);
}

static bool FileWhereAFolderIsAsked(const UserPaths&)
{
    return WriteTextFile(At("blocked"), "no folder");
}

// Folders whose link paths would pass 259 bytes: the desktop with "\Tessaven.lnk", the
// programs folder with "\Quilmora\Tessaven\Tessaven.lnk" (though its folder path fits).
static const std::string LongDesktop(247 - sizeof InstallFolder, 'D');
static const std::string LongPrograms(235 - sizeof InstallFolder, 'P');

static bool LongFolders(const UserPaths&)
{
    return MakeFolders(At(LongDesktop.c_str())) && MakeFolders(At(LongPrograms.c_str()));
}

static void RestoreUserFolders(const UserPaths& paths)
{
    SetUserShellFolderSetting("Desktop", paths.desktopSetting);
    SetUserShellFolderSetting("Programs", paths.programsSetting);
    RemoveTree(paths.desktopLink);
    RemoveTree(paths.brandFolder);
}

enum LinkOutcome { LinkWritten, LinkSkipped };

struct FolderCase {
    const char* name;
    bool (*prepare)(const UserPaths& paths); // or NULL
    // Where the desktop and the programs folder are redirected, below the install folder;
    // NULL leaves them as they are.
    const char* desktopAt;
    const char* programsAt;
    LinkOutcome desktop;
    LinkOutcome startMenu;
};

// The paths that a written link may add or change: the link, and the folders on its way that
// were missing.
static std::vector<std::string> PathsALinkMayChange(const std::string& link,
                                                    const std::string& outermost)
{
    std::vector<std::string> paths = {link};
    for (std::string folder = link.substr(0, link.find_last_of('\\'));
         folder.size() >= outermost.size(); folder.erase(folder.find_last_of('\\')))
        if (!FolderExists(folder))
            paths.push_back(folder);
    return paths;
}

TEST_F(Robustness, HostileUserFolders)
{
    const FolderCase cases[] = {
        {"a folder where the desktop link goes", FolderAtDesktopLink, NULL, NULL, LinkSkipped,
         LinkWritten},
        {"a folder where the Start-menu link goes", FolderAtStartMenuLink, NULL, NULL, LinkWritten,
         LinkSkipped},
        {"a file where the brand folder goes", FileAtBrandFolder, NULL, NULL, LinkWritten,
         LinkSkipped},
        {"a file where the title folder goes", FileAtTitleFolder, NULL, NULL, LinkWritten,
         LinkSkipped},
        // Windows refuses to save over a read-only file; Wine, run as root here, opens it for
        // writing all the same, so the link is written.
        {"a read-only desktop link", ReadOnlyDesktopLink, NULL, NULL, LinkWritten, LinkWritten},
        // The shell is asked to make a missing special folder, and does. (Wine's own desktop
        // is a link to $HOME that it does not make again once removed, so the desktop is
        // redirected to a missing folder instead.)
        {"a missing desktop folder", NULL, "Desktop", NULL, LinkWritten, LinkWritten},
        {"the desktop where no folder can be", FileWhereAFolderIsAsked, UnmakeableFolder, NULL,
         LinkSkipped, LinkWritten},
        {"the programs folder where no folder can be", FileWhereAFolderIsAsked, NULL,
         UnmakeableFolder, LinkWritten, LinkSkipped},
        {"link paths that would pass 259 bytes", LongFolders, LongDesktop.c_str(),
         LongPrograms.c_str(), LinkSkipped, LinkSkipped},
    };
    ASSERT_NE("", InstallStandIn(Scratch));
    std::string exe = ExeAt("");
    UserPaths paths = LookUpUserPaths();
    ASSERT_NE("", paths.desktopSetting);
    // The desktop first, so that its entries are listed under its own name.
    std::vector<std::string> listed = {paths.desktop, "C:\\users", InstallFolder};
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool prepared = !c.prepare || c.prepare(paths);
        std::string desktop = c.desktopAt ? At(c.desktopAt) : paths.desktop;
        std::string desktopLink = desktop + "\\Tessaven.lnk";
        std::string programs = c.programsAt ? At(c.programsAt) : paths.programs;
        std::string brandFolder = programs + "\\Quilmora";
        std::string startMenuLink = brandFolder + "\\Tessaven\\Tessaven.lnk";
        if (c.desktopAt)
            prepared = prepared && SetUserShellFolderSetting("Desktop", desktop);
        if (c.programsAt)
            prepared = prepared && SetUserShellFolderSetting("Programs", programs);
        std::vector<std::string> mayChange;
        if (c.desktop == LinkWritten)
            mayChange = PathsALinkMayChange(desktopLink, desktop);
        if (c.startMenu == LinkWritten)
            for (const std::string& path : PathsALinkMayChange(startMenuLink, brandFolder))
                mayChange.push_back(path);
        FolderListing before = ListFolderTrees(listed);

        DWORD exitCode = prepared ? RunUtilityPressingOk(true, true) : STILL_ACTIVE;

        FolderListing after = ListFolderTrees(listed);
        EXPECT_TRUE(prepared) << "set-up failed";
        EXPECT_EQ(0u, exitCode) << "expected the dialog, then the end with nothing shown";
        if (c.desktop == LinkWritten) {
            EXPECT_TRUE(LinkStarts(desktopLink, exe));
        }
        if (c.startMenu == LinkWritten) {
            EXPECT_TRUE(LinkStarts(startMenuLink, exe));
        }
        for (const std::string& changed : ListingChanges(before, after)) {
            bool allowed = false;
            for (const std::string& path : mayChange)
                allowed = allowed || IsAtOrBelow(changed, path);
            EXPECT_TRUE(allowed) << "changed: " << changed;
        }
        RemoveTree(desktopLink);
        RemoveTree(brandFolder);
        RestoreUserFolders(paths);
    }
}
