// The utility for users whose folders no ANSI code page names whole: a profile under 𠮷田 (a
// character outside code page 932), a Korean or an accented Latin name, a product installed
// under such a folder or under a long Japanese one. Both links land in exactly the folders the
// shell holds, take the installed exe's icon, and name the exe wherever a reader or a shell
// looks: `wine start`, Wine's Explorer and winefile start it, never a look-alike at the best
// fit of its folder (Café read as Cafe); no other folder appears. Run under a Japanese locale
// and, by a test of its own, under one of code page 1252.
#include "robustness_support.h"
#include "shell_support.h"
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

// --- The user's shell folders, moved as a machine may have them ------------------------------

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

// --- The links, as readers read them and shells start them ----------------------------------

static const WCHAR ReaderReport[] = L"C:\\tests\\unicode-report.txt";

// Runs the link reader on the link, and has it open the link as winefile or Explorer's window
// does if asked ("open", "openitem"); its report, "" when it failed. In a process of its own: after
// a shell execution Wine's COM in the same process no longer finds the shell link's class.
static std::wstring RunLinkReader(const std::wstring& linkPath, const WCHAR* open)
{
    std::wstring commandLine = L"\"" + WideText(BuildPath("tests\\fixtures\\link_reader.exe")) +
                               L"\" " + ReaderReport + L"\t" + linkPath +
                               (open ? std::wstring(L"\t") + open : L"");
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
    std::wstring target; // the path of the link's item list
    std::wstring icon;
};

static bool ReadLink(const std::wstring& linkPath, LinkSeen* seen)
{
    std::wstring report = RunLinkReader(linkPath, NULL);
    size_t tab = report.find(L'\t');
    if (tab == std::wstring::npos)
        return false;
    seen->target = report.substr(0, tab);
    seen->icon = report.substr(tab + 1);
    return true;
}

// Two readers of the link's local path beside lnkinfo, one a line as "<reader>\t<path>", in
// UTF-8. ExifTool gives the ANSI bytes as stored, decoded here from code page 932, the
// writer's; resolve-lnk decodes them as 7-bit ASCII itself. npm keeps logs and a cache under
// HOME, which may be where the prefix's user folders lie: npm gets a HOME in /tmp of its own.
static const char ReadersScript[] =
    "{ printf 'exiftool\\t'; exiftool -s3 -LocalBasePath \"$1\" | iconv -f CP932 -t UTF-8\n"
    "  printf 'resolve-lnk\\t'; NODE_PATH=\"$(HOME=/tmp/link-readers-npm npm_config_logs_max=0 "
    "npm root -g)\" node -e "
    "'process.stdout.write(require(\"@recent-cli/resolve-lnk\").resolveBuffer("
    "require(\"fs\").readFileSync(process.argv[1])) + \"\\n\")' \"$1\"\n"
    "} >\"$2.part\" 2>&1\n"
    "mv \"$2.part\" \"$2\"\n";

static std::string ReadersReport(const std::wstring& linkPath)
{
    std::string script = ScratchFolder("link-readers") + "\\readers.sh";
    std::string report = "C:\\tests\\link-readers\\report.txt";
    if (!WriteTextFile(script, ReadersScript))
        return "";
    if (!StartUnixCommand("/bin/sh \"" + UnixPath(WideText(script)) + "\" \"" + UnixPath(linkPath) +
                          "\" \"" + UnixPath(WideText(report)) + "\""))
        return "";
    for (int waited = 0; waited < 10000 && !FileExists(report); waited += 10)
        Sleep(10);
    std::string text = ReadWholeFile(report);
    RemoveTree("C:\\tests\\link-readers");
    return text;
}

static std::string ReaderValue(const std::string& report, const char* reader)
{
    std::string key = std::string(reader) + "\t";
    size_t at = report.find(key);
    if (at == std::string::npos)
        return "";
    size_t end = report.find('\n', at);
    return report.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
}

static bool IsAscii(const std::string& text)
{
    for (char c : text)
        if (c & 0x80)
            return false;
    return true;
}

static void ExpectReaderNames(const char* reader, const std::string& path, const std::wstring& exe)
{
    EXPECT_TRUE(FileNamed(WideFromUtf8(path)) == exe)
        << reader << " reads the local path \"" << path << "\", which is not " << Utf8Text(exe);
}

static void ExpectLinkNamesTheProduct(const std::wstring& linkPath, const std::wstring& exe)
{
    SCOPED_TRACE(Utf8Text(linkPath));
    LinkSeen seen;
    ASSERT_TRUE(ReadLink(linkPath, &seen)) << "no link could be read";
    EXPECT_TRUE(seen.target == exe)
        << "target \"" << Utf8Text(seen.target) << "\", expected \"" << Utf8Text(exe) << "\"";
    EXPECT_TRUE(seen.icon == exe) << "icon \"" << Utf8Text(seen.icon) << "\", expected \""
                                  << Utf8Text(exe) << "\"";

    // lnkinfo 20181227 decodes a surrogate pair into another character (𠮷 U+20BB7 comes out
    // as U+207B8): its icon location is compared only where the path has none.
    std::string report = LnkInfoReportUtf8(linkPath);
    SKIP_UNLESS(UnixSideAvailable);
    ASSERT_NE("", report) << "lnkinfo read nothing";
    if (!HasSurrogatePair(exe)) {
        EXPECT_EQ(Utf8Text(exe), LnkInfoValue(report, "Icon location"));
    }
    ExpectReaderNames("lnkinfo", LnkInfoValue(report, "Local path"), exe);
    EXPECT_EQ("Tessaven", LnkInfoValue(report, "Description"));
    EXPECT_EQ("0", LnkInfoValue(report, "Icon index"));

    std::string readers = ReadersReport(linkPath);
    ExpectReaderNames("exiftool", ReaderValue(readers, "exiftool"), exe);
    // resolve-lnk turns every byte above 0x7F into another character: it can name only a
    // path that is ASCII as stored.
    std::string resolved = ReaderValue(readers, "resolve-lnk");
    if (IsAscii(LnkInfoValue(report, "Local path")) || resolved.empty()) {
        ExpectReaderNames("resolve-lnk", resolved, exe);
    }
}

// The installed product's folder as a code page's best fit names it, where that is another
// folder one could make (one with a '?' could not be).
static std::wstring BestFitFolder(const std::wstring& folder, UINT codePage)
{
    char bytes[4 * MAX_PATH];
    WCHAR back[MAX_PATH];
    if (!WideCharToMultiByte(codePage, 0, folder.c_str(), -1, bytes, sizeof bytes, NULL, NULL) ||
        !MultiByteToWideChar(codePage, 0, bytes, -1, back, MAX_PATH))
        return L"";
    std::wstring fitted = back;
    return fitted == folder || fitted.find(L'?') != std::wstring::npos ? L"" : fitted;
}

struct ShellClient {
    const char* name;
    // Starts the link and returns once the client itself has ended.
    bool (*open)(const std::wstring& linkPath);
};

static bool RunWineProgram(const std::wstring& commandLine)
{
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    RunningUtility run;
    if (!CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &run.process))
        return false;
    DWORD exitCode = WaitForExitCode(&run, 15000);
    CloseUtility(&run);
    return exitCode == 0;
}

static const ShellClient ShellClients[] = {
    {"wine start",
     [](const std::wstring& link) { return RunWineProgram(L"start.exe \"" + link + L"\""); }},
    {"wine explorer",
     [](const std::wstring& link) { return RunWineProgram(L"explorer.exe \"" + link + L"\""); }},
    {"winefile's double click",
     [](const std::wstring& link) { return !RunLinkReader(link, L"open").empty(); }},
    {"a double click in Wine's Explorer window",
     [](const std::wstring& link) { return !RunLinkReader(link, L"openitem").empty(); }},
};

// Each client starts the link; the stand-in product leaves "started" beside itself, so the
// mark tells which file was started: the product, or the look-alike at its best fit. False at
// the first client that did not start the product, so that a broken table ends in seconds.
static bool ShellsStartTheProduct(const std::wstring& linkPath, const std::wstring& product,
                                  const std::wstring& lookAlike)
{
    SCOPED_TRACE(Utf8Text(linkPath));
    std::wstring productMark = product + L"\\started";
    std::wstring lookAlikeMark = lookAlike + L"\\started";
    for (const ShellClient& client : ShellClients) {
        DeleteFileW(productMark.c_str());
        DeleteFileW(lookAlikeMark.c_str());
        EXPECT_TRUE(client.open(linkPath)) << client.name << " did not end with success";
        // The client has ended by now, and the program it started has been created.
        int waited = 0;
        for (; waited < 5000 && !WideFileExists(productMark) && !WideFileExists(lookAlikeMark);
             waited += 20)
            Sleep(20);
        bool started = WideFileExists(productMark);
        bool lookAlikeStarted = !lookAlike.empty() && WideFileExists(lookAlikeMark);
        EXPECT_TRUE(started) << client.name << " started no " << Utf8Text(product)
                             << "\\Ravok.exe in " << waited << " ms";
        EXPECT_FALSE(lookAlikeStarted)
            << client.name << " started the look-alike in " << Utf8Text(lookAlike);
        // A product still ending would keep its file from the next row's set-up.
        int ending = 0;
        for (; ending < 5000 && CountProcessesNamed("Ravok.exe") != 0; ending += 20)
            Sleep(20);
        EXPECT_EQ(0, CountProcessesNamed("Ravok.exe"))
            << "a product " << client.name << " started still runs after " << ending << " ms";
        DeleteFileW(productMark.c_str());
        DeleteFileW(lookAlikeMark.c_str());
        if (!started || lookAlikeStarted)
            return false;
    }
    return true;
}

// --- Running the utility ---------------------------------------------------------------------

// The stand-in product installed in folder and named by InstallPath; "" when done, else what
// failed.
static std::string InstallMarkerProduct(const std::wstring& folder)
{
    std::wstring fixture = WideText(BuildPath("tests\\fixtures\\marker_product.exe"));
    if (!MakeWideFolders(folder))
        return "the folder was not made";
    if (!CopyFileW(fixture.c_str(), (folder + L"\\Ravok.exe").c_str(), FALSE))
        return "the product was not copied, error " + std::to_string(GetLastError());
    return SetWideInstallPath(folder) ? "" : "InstallPath was not set";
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
            saved.push_back(SaveValue(HKEY_CURRENT_USER, UserShellFoldersKey, folder.name));
            saved.push_back(SaveValue(HKEY_CURRENT_USER, ShellFoldersKey, folder.name));
        }
        RemoveBrandKey();
        RemoveProductLinks();
    }
    void TearDown() override
    {
        for (const SavedValue& value : saved)
            EXPECT_EQ(ERROR_SUCCESS, RestoreValue(value)) << Utf8Text(value.name);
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
        {u8"installed in a Japanese folder", L"", false,
         L"C:\\tests\\unicode\\ソフトウェア\\表示機能\\Tessaven", true},
        {u8"installed under 김철수", L"", false, L"C:\\tests\\unicode\\김철수\\Tessaven", true},
        {u8"installed in a Japanese folder of 150 characters", L"", false,
         FolderOfUnits(L"C:\\tests\\unicode\\インストール", 150), true},
        {u8"an executable path of 259 UTF-16 units", L"", false, longest, true},
        {u8"an executable path of 260 UTF-16 units", L"", false, tooLong, false},
    };
    for (const UnicodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", the test at code page " + std::to_string(GetACP()));
        RemoveBrandKey();
        RemoveWideTree(InstallRoot);
        ASSERT_EQ("", InstallMarkerProduct(c.installFolder)) << "set-up failed";
        // The utility writes at code page 932, which its manifest asks for.
        std::wstring lookAlike = BestFitFolder(c.installFolder, 932);
        if (!lookAlike.empty()) {
            ASSERT_TRUE(
                MakeWideFolders(lookAlike) &&
                CopyFileW(WideText(BuildPath("tests\\fixtures\\marker_product.exe")).c_str(),
                          (lookAlike + L"\\Ravok.exe").c_str(), FALSE))
                << "the look-alike could not be made";
        }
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
            ExpectLinkNamesTheProduct(desktopLink, exe);
            ExpectLinkNamesTheProduct(startMenuLink, exe);
            ExpectChanges(
                before, after,
                {desktopLink, brandFolder + L"\\", brandFolder + L"\\Tessaven\\", startMenuLink});
            ASSERT_TRUE(ShellsStartTheProduct(desktopLink, c.installFolder, lookAlike) &&
                        ShellsStartTheProduct(startMenuLink, c.installFolder, lookAlike))
                << "the rows after this one are not run";
        } else {
            EXPECT_EQ(SawNotInstalled, seen) << "expected the message box";
            ExpectChanges(before, after, {});
        }
        for (const SavedValue& value : saved)
            EXPECT_EQ(ERROR_SUCCESS, RestoreValue(value)) << Utf8Text(value.name);
        RemoveWideTree(desktopLink);
        RemoveWideTree(brandFolder);
        if (!c.profile.empty())
            RemoveWideTree(c.profile);
    }
}
