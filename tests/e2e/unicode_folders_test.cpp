// The utility for users whose folders no ANSI code page names whole: a profile under 𠮷田 (a
// character outside code page 932), a Korean or an accented Latin name, a product installed
// under such a folder or under a long Japanese one. Both links land in exactly the folders the
// shell holds, start the installed exe and take its icon; no other folder appears, as a best
// fit (René read as Rene) would make one. Run under a Japanese locale and, by a test of its
// own, under one of code page 1252.
#include "robustness_support.h"
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <set>
#include <utility>

static const WCHAR InstallRoot[] = L"C:\\tests\\unicode";
static const WCHAR UsersRoot[] = L"C:\\users";
static const WCHAR UserShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
static const WCHAR ShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
static const WCHAR ProgramsBelowProfile[] =
    L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";

static bool MakeWideFolders(const std::wstring& folder)
{
    int made = SHCreateDirectoryExW(NULL, folder.c_str(), NULL);
    return made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS;
}

static std::wstring SpecialFolder(int csidl)
{
    WCHAR folder[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(NULL, folder, csidl, FALSE);
    return folder;
}

// --- The user's shell folders, moved as a machine may have them ------------------------------

struct SavedValue {
    const WCHAR* key;
    std::wstring name;
    bool present;
    DWORD type;
    std::vector<BYTE> data;
};

static SavedValue SaveValue(const WCHAR* key, const std::wstring& name)
{
    SavedValue saved = {key, name, false, 0, std::vector<BYTE>(4096)};
    DWORD size = (DWORD)saved.data.size();
    saved.present = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                                 &saved.type, saved.data.data(), &size) == ERROR_SUCCESS;
    saved.data.resize(saved.present ? size : 0);
    return saved;
}

static void RestoreValue(const SavedValue& saved)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, saved.key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    if (saved.present)
        RegSetValueExW(key, saved.name.c_str(), 0, saved.type, saved.data.data(),
                       (DWORD)saved.data.size());
    else
        RegDeleteValueW(key, saved.name.c_str());
    RegCloseKey(key);
}

static bool SetFolderValue(const WCHAR* keyPath, const WCHAR* name, DWORD type,
                           const std::wstring& folder)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) !=
        ERROR_SUCCESS)
        return false;
    LONG status = RegSetValueExW(key, name, 0, type, (const BYTE*)folder.c_str(),
                                 (DWORD)((folder.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// The folder made, and named in both places a shell reads a user's folder from.
static bool RedirectShellFolder(const WCHAR* name, const std::wstring& folder)
{
    return MakeWideFolders(folder) &&
           SetFolderValue(UserShellFoldersKey, name, REG_EXPAND_SZ, folder) &&
           SetFolderValue(ShellFoldersKey, name, REG_SZ, folder);
}

struct ProfileFolder {
    const WCHAR* name;
    const WCHAR* belowProfile;
};

// Where a profile keeps its folders; the desktop and the programs folder come first.
static const ProfileFolder ProfileFolders[] = {
    {L"Desktop", L"\\Desktop"},
    {L"Programs", ProgramsBelowProfile},
    {L"Start Menu", L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
    {L"AppData", L"\\AppData\\Roaming"},
    {L"Local AppData", L"\\AppData\\Local"},
    {L"Personal", L"\\Documents"},
};

// --- What stands under a folder --------------------------------------------------------------

// Every path below root, folders ending in '\'. A folder reached again through a link (Wine
// links several user folders to one) is listed, but walked only once.
static void ListTree(const std::wstring& root, std::set<std::wstring>* paths,
                     std::set<std::pair<DWORD, ULONGLONG>>* walked)
{
    HANDLE folder =
        CreateFileW(root.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (folder == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION info = {};
    BOOL known = GetFileInformationByHandle(folder, &info);
    CloseHandle(folder);
    ULONGLONG index = (ULONGLONG)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    if (!known || !walked->insert({info.dwVolumeSerialNumber, index}).second)
        return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = root + L"\\" + name;
        bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        paths->insert(isFolder ? path + L"\\" : path);
        if (isFolder)
            ListTree(path, paths, walked);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The desktop first, so that its entries are listed under its own name.
static std::set<std::wstring> ListUsers(const std::wstring& desktop)
{
    std::set<std::wstring> paths;
    std::set<std::pair<DWORD, ULONGLONG>> walked;
    ListTree(desktop, &paths, &walked);
    ListTree(UsersRoot, &paths, &walked);
    return paths;
}

static void ExpectChanges(const std::set<std::wstring>& before, const std::set<std::wstring>& after,
                          const std::set<std::wstring>& expectedNew)
{
    for (const std::wstring& path : after)
        if (!before.count(path)) {
            EXPECT_TRUE(expectedNew.count(path)) << "appeared: " << Utf8Text(path);
        }
    for (const std::wstring& path : before)
        if (!after.count(path)) {
            ADD_FAILURE() << "went away: " << Utf8Text(path);
        }
    for (const std::wstring& path : expectedNew)
        if (path.rfind(UsersRoot, 0) == 0) {
            EXPECT_TRUE(after.count(path)) << "missing: " << Utf8Text(path);
        }
}

// --- The links, as a Unicode client reads and follows them -----------------------------------

static const WCHAR ReaderReport[] = L"C:\\tests\\unicode-report.txt";

// Runs the link reader on the link, and has it start the link if asked; its report, "" when it
// failed. The reading and the starting run in a process of their own: after a shell execution
// Wine's COM in the same process no longer finds the shell link's class.
static std::wstring RunLinkReader(const std::wstring& linkPath, bool start)
{
    std::wstring commandLine = L"\"" + WideText(BuildPath("tests\\fixtures\\link_reader.exe")) +
                               L"\" " + ReaderReport + L"\t" + linkPath +
                               (start ? L"\tstart" : L"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    RunningUtility run;
    DeleteFileW(ReaderReport);
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &run.process))
        return L"";
    DWORD exitCode = WaitForExitCode(&run, 15000);
    CloseUtility(&run);
    std::wstring report = WideFromUtf8(ReadWholeFile("C:\\tests\\unicode-report.txt"));
    DeleteFileW(ReaderReport);
    return exitCode == 0 ? report : L"";
}

struct LinkSeen {
    std::wstring target; // the path of the link's item list, which the shell follows
    std::wstring icon;
};

static bool ReadLink(const std::wstring& linkPath, LinkSeen* seen)
{
    std::wstring report = RunLinkReader(linkPath, false);
    size_t tab = report.find(L'\t');
    if (tab == std::wstring::npos)
        return false;
    seen->target = report.substr(0, tab);
    seen->icon = report.substr(tab + 1);
    return true;
}

// Starts the link's item list as Explorer does when the link is opened; the stand-in product
// leaves a file "started" in its folder.
static bool StartThroughShell(const std::wstring& linkPath, const std::wstring& folder)
{
    return !RunLinkReader(linkPath, true).empty() && WideFileExists(folder + L"\\started");
}

// Whether the writer's code page, 932, names the text exactly.
static bool NamedByShiftJis(const std::wstring& text)
{
    BOOL usedDefault = FALSE;
    char bytes[4 * MAX_PATH];
    return WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, bytes, sizeof bytes,
                               NULL, &usedDefault) &&
           !usedDefault;
}

static void ExpectLinkStarts(const std::wstring& linkPath, const std::wstring& exe)
{
    SCOPED_TRACE(Utf8Text(linkPath));
    LinkSeen seen;
    ASSERT_TRUE(ReadLink(linkPath, &seen)) << "no link could be read";
    EXPECT_TRUE(seen.target == exe)
        << "target \"" << Utf8Text(seen.target) << "\", expected \"" << Utf8Text(exe) << "\"";
    EXPECT_TRUE(seen.icon == exe) << "icon \"" << Utf8Text(seen.icon) << "\", expected \""
                                  << Utf8Text(exe) << "\"";

    // The independent reader. lnkinfo 20181227 decodes a surrogate pair into another
    // character (𠮷 U+20BB7 comes out as U+207B8), and Wine keeps the link's own copy of the
    // local path in code page 932 only: each is compared where lnkinfo can show it right.
    std::string report = LnkInfoReportUtf8(linkPath);
    SKIP_UNLESS(UnixSideAvailable);
    ASSERT_NE("", report) << "lnkinfo read nothing";
    if (!HasSurrogatePair(exe)) {
        EXPECT_EQ(Utf8Text(exe), LnkInfoValue(report, "Icon location"));
    }
    if (NamedByShiftJis(exe)) {
        EXPECT_EQ(Utf8Text(exe), LnkInfoValue(report, "Local path"));
    }
    EXPECT_EQ("Tessaven", LnkInfoValue(report, "Description"));
    EXPECT_EQ("0", LnkInfoValue(report, "Icon index"));
}

// --- Running the utility ---------------------------------------------------------------------

static bool InstallMarkerProduct(const std::wstring& folder)
{
    std::wstring fixture = WideText(BuildPath("tests\\fixtures\\marker_product.exe"));
    return MakeWideFolders(folder) &&
           CopyFileW(fixture.c_str(), (folder + L"\\Ravok.exe").c_str(), FALSE) &&
           SetWideInstallPath(folder);
}

// A folder below root of exactly units UTF-16 units, in names of kana and kanji short enough
// for the Unix side (three bytes each there).
static std::wstring FolderOfUnits(const std::wstring& root, size_t units)
{
    static const WCHAR characters[] = L"表示ソフト能力十";
    std::wstring folder = root;
    for (int n = 0; folder.size() + 2 <= units; n++) {
        folder += L'\\';
        for (int i = 0; i < 60 && folder.size() + 1 <= units; i++)
            folder += characters[(n + i) % (ARRAYSIZE(characters) - 1)];
    }
    return folder + std::wstring(units - folder.size(), L'x');
}

struct UnicodeCase {
    const char* name;
    // Where the user's folders are moved: the desktop and the programs folder below it, or,
    // with wholeProfile, every folder of the profile; "" leaves them where they are.
    std::wstring profile;
    bool wholeProfile;
    std::wstring installFolder;
    bool installed; // the dialog and both links; or the message box and none
};

class UnicodeFolders : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(RunsAtExpectedCodePage()) << "the test runs in the wrong locale";
        for (const ProfileFolder& folder : ProfileFolders) {
            saved.push_back(SaveValue(UserShellFoldersKey, folder.name));
            saved.push_back(SaveValue(ShellFoldersKey, folder.name));
        }
        RemoveBrandKey();
        RemoveProductLinks();
    }
    void TearDown() override
    {
        for (const SavedValue& value : saved)
            RestoreValue(value);
        RemoveBrandKey();
        RemoveProductLinks();
        RemoveWideTree(InstallRoot);
    }
    std::vector<SavedValue> saved;
};

static bool MoveProfile(const UnicodeCase& c)
{
    if (c.profile.empty())
        return true;
    size_t moved = c.wholeProfile ? ARRAYSIZE(ProfileFolders) : 2;
    for (size_t i = 0; i < moved; i++)
        if (!RedirectShellFolder(ProfileFolders[i].name,
                                 c.profile + ProfileFolders[i].belowProfile))
            return false;
    return true;
}

TEST_F(UnicodeFolders, LinksLandInTheUsersOwnFoldersAndStartTheProduct)
{
    const std::wstring product = std::wstring(InstallRoot) + L"\\Tessaven";
    const std::wstring longest = FolderOfUnits(std::wstring(InstallRoot) + L"\\長い", 249);
    const std::wstring tooLong = FolderOfUnits(std::wstring(InstallRoot) + L"\\長い", 250);
    ASSERT_EQ(MAX_PATH - 1, longest.size() + wcslen(L"\\Ravok.exe"));
    const UnicodeCase cases[] = {
        {u8"the control: folders that code page 932 names", L"", false, product, true},
        {u8"desktop and Start menu under 𠮷田", L"C:\\users\\𠮷田", false, product, true},
        {u8"desktop and Start menu under 김철수", L"C:\\users\\김철수", false, product, true},
        {u8"desktop and Start menu under René", L"C:\\users\\René", false, product, true},
        {u8"a whole profile under 이영희", L"C:\\users\\이영희", true, product, true},
        {u8"installed in C:\\Café\\Tessaven", L"", false, L"C:\\tests\\unicode\\Café\\Tessaven",
         true},
        {u8"installed under 𠮷田", L"", false, L"C:\\tests\\unicode\\𠮷田\\Tessaven", true},
        {u8"installed in a Japanese folder of 150 characters", L"", false,
         FolderOfUnits(L"C:\\tests\\unicode\\インストール", 150), true},
        {u8"an executable path of 259 UTF-16 units", L"", false, longest, true},
        {u8"an executable path of 260 UTF-16 units", L"", false, tooLong, false},
    };
    for (const UnicodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", the test at code page " + std::to_string(GetACP()));
        RemoveBrandKey();
        RemoveWideTree(InstallRoot);
        ASSERT_TRUE(InstallMarkerProduct(c.installFolder)) << "set-up failed";
        ASSERT_TRUE(MoveProfile(c)) << "the profile could not be moved";
        std::wstring desktop =
            c.profile.empty() ? SpecialFolder(CSIDL_DESKTOP) : c.profile + L"\\Desktop";
        std::wstring programs =
            c.profile.empty() ? SpecialFolder(CSIDL_PROGRAMS) : c.profile + ProgramsBelowProfile;
        std::wstring desktopLink = desktop + L"\\Tessaven.lnk";
        std::wstring brandFolder = programs + L"\\Quilmora";
        std::wstring startMenuLink = brandFolder + L"\\Tessaven\\Tessaven.lnk";
        std::set<std::wstring> before = ListUsers(desktop);

        DWORD exitCode;
        Seen seen = RunAnsweringWhatComes(&exitCode);

        std::set<std::wstring> after = ListUsers(desktop);
        EXPECT_EQ(0u, exitCode);
        std::wstring exe = c.installFolder + L"\\Ravok.exe";
        if (c.installed) {
            EXPECT_EQ(SawDialog, seen) << "expected the dialog";
            ExpectLinkStarts(desktopLink, exe);
            ExpectLinkStarts(startMenuLink, exe);
            ExpectChanges(
                before, after,
                {desktopLink, brandFolder + L"\\", brandFolder + L"\\Tessaven\\", startMenuLink});
            EXPECT_TRUE(StartThroughShell(desktopLink, c.installFolder))
                << "the shell did not start " << Utf8Text(exe);
        } else {
            EXPECT_EQ(SawNotInstalled, seen) << "expected the message box";
            ExpectChanges(before, after, {});
        }
        for (const SavedValue& value : saved)
            RestoreValue(value);
        RemoveWideTree(desktopLink);
        RemoveWideTree(brandFolder);
        if (!c.profile.empty())
            RemoveWideTree(c.profile);
    }
}
