// Folder creation along a path, and paths beside the running executable.
#include "import_slot.h"
#include "setup_helpers.h"
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>

class FolderPaths : public ::testing::Test
{
  protected:
    std::string root;
    void SetUp() override
    {
        root = ScratchFolder("folder_paths");
    }
    void TearDown() override
    {
        RemoveWideTree(WideText(root));
    }
};

// Every file and folder below root, depth first, as paths relative to root in the ANSI code
// page.
static std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> found;
    for (const std::wstring& path : WideTree(WideText(root)))
        found.push_back(AnsiText(path));
    return found;
}

typedef std::vector<std::string> Names;
typedef std::vector<std::wstring> WideNames;

// In ANSI or UTF-16 names.
template <typename Text> struct MakeCaseIn {
    const char* name;
    Text tail;              // after root
    std::vector<Text> tree; // what stands below root afterwards
};
typedef MakeCaseIn<std::string> MakeCase;
typedef MakeCaseIn<std::wstring> WideMakeCase;

TEST_F(FolderPaths, MakeFolderPathCreatesEachLevel)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    const MakeCase cases[] = {
        {"two missing levels", "\\Quilmora\\Tessaven", {"Quilmora", "Quilmora\\Tessaven"}},
        {"forward slashes", "/A/B", {"A", "A\\B"}},
        {"mixed separators", "\\A/B\\C", {"A", "A\\B", "A\\B\\C"}},
        {"a trailing separator", "\\T\\", {"T"}},
        {"code page 932 names whose second byte is 0x5C",
         "\\表示\\ソフト\\能力",
         {"表示", "表示\\ソフト", "表示\\ソフト\\能力"}},
    };
    for (const MakeCase& c : cases) {
        RemoveTree(root);
        CreateDirectoryA(root.c_str(), NULL);
        MakeFolderPath((root + c.tail).c_str());
        EXPECT_EQ(c.tree, Tree(root)) << c.name;
    }
}

TEST_F(FolderPaths, MakeFolderPathLeavesWhatExists)
{
    std::string file = root + "\\A\\keep.txt";
    MakeFolderPath((root + "\\A\\B").c_str());
    ASSERT_TRUE(WriteTextFile(file, "kept"));
    MakeFolderPath((root + "\\A\\B").c_str());
    EXPECT_EQ((Names{"A", "A\\B", "A\\keep.txt"}), Tree(root));

    // A file standing where a folder goes: nothing below it, and no error to anyone.
    MakeFolderPath((root + "\\A\\keep.txt\\C").c_str());
    EXPECT_EQ((Names{"A", "A\\B", "A\\keep.txt"}), Tree(root));
}

TEST_F(FolderPaths, MakeFolderPathRefusesWhatDoesNotFit)
{
    // root "C:\tests\folder_paths" is 21 bytes.
    std::string fits = root + "\\" + std::string(259 - 22, 'f');
    std::string tooLong = root + "\\" + std::string(260 - 22, 'g');
    ASSERT_EQ(259u, fits.size());
    MakeFolderPath(tooLong.c_str());
    EXPECT_EQ(Names{}, Tree(root)) << "a 260-byte path created something";
    MakeFolderPath(fits.c_str());
    EXPECT_EQ(Names{std::string(259 - 22, 'f')}, Tree(root)) << "a 259-byte path";
    MakeFolderPath("");
    EXPECT_EQ(Names{std::string(259 - 22, 'f')}, Tree(root)) << "the empty path";
    // 260 bytes, though only 141 units: the limit counts bytes, as it always has.
    std::string kanji;
    for (int i = 0; i < 119; i++)
        kanji += "表";
    ASSERT_EQ(260u, (root + "\\" + kanji).size());
    MakeFolderPath((root + "\\" + kanji).c_str());
    EXPECT_EQ(Names{std::string(259 - 22, 'f')}, Tree(root)) << "260 bytes of kanji";
}

// Every folder request of this program passes through here: noted while a test listens,
// then made by the platform.
static std::vector<std::wstring>* FolderRequests;

typedef BOOL(WINAPI* CreateDirectoryFunction)(LPCWSTR, LPSECURITY_ATTRIBUTES);

static BOOL WINAPI NoteFolderRequest(LPCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    static CreateDirectoryFunction create = (CreateDirectoryFunction)(void*)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "CreateDirectoryW");
    if (FolderRequests)
        FolderRequests->push_back(security ? std::wstring(L"with security: ") + path : path);
    return create(path, security);
}

// The import slot through which MakeFolderPath, linked into this program, calls
// CreateDirectoryW. Defined here, the linker takes it in place of kernel32's. Wine answers a
// request for a name cut inside a character with a harmless failure, so only the requests
// themselves show such a cut.
extern "C" CreateDirectoryFunction const
    FolderRequestSlot __asm__(IMPORT_SLOT(CreateDirectoryW, 8)) = NoteFolderRequest;

// The requests as the ANSI code page names them.
static Names AnsiRequests(const std::vector<std::wstring>& requests)
{
    Names names;
    for (const std::wstring& request : requests)
        names.push_back(AnsiText(request));
    return names;
}

struct RequestCase {
    const char* name;
    std::string path;
    Names requests; // in the order made
};

TEST_F(FolderPaths, MakeFolderPathRequestsEachLevelOutermostFirst)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    const std::string& r = root; // C:\tests\folder_paths
    const RequestCase cases[] = {
        {"names whose second byte is 0x5C",
         r + "\\表示\\ソフト\\能力",
         {"C:", "C:\\tests", r, r + "\\表示", r + "\\表示\\ソフト", r + "\\表示\\ソフト\\能力"}},
        {"a last name ending in 0x5C", r + "\\表", {"C:", "C:\\tests", r, r + "\\表"}},
        {"forward slashes passed on as backslashes",
         r + "/A/B",
         {"C:", "C:\\tests", r, r + "\\A", r + "\\A\\B"}},
        {"a trailing separator: the last folder twice",
         r + "\\T\\",
         {"C:", "C:\\tests", r, r + "\\T", r + "\\T\\"}},
        {"the empty path", "", {""}},
        {"a path over 259 bytes", r + "\\" + std::string(260 - 22, 'g'), {}},
    };
    for (const RequestCase& c : cases) {
        std::vector<std::wstring> requests;
        FolderRequests = &requests;
        MakeFolderPath(c.path.c_str());
        FolderRequests = NULL;
        EXPECT_EQ(c.requests, AnsiRequests(requests)) << c.name;
    }
}

TEST_F(FolderPaths, MakeFolderPathWCreatesEachLevelWhateverItsName)
{
    std::wstring wideRoot = WideText(root); // C:\tests\folder_paths, 21 units
    // 21 + 3 * 79 + 1 units; the Unix side takes at most 255 bytes a name, 3 a Hangul.
    std::wstring level(78, L'김');
    std::wstring fits = L"\\" + level + L"\\" + level + L"\\" + level + L"김";
    const WideMakeCase cases[] = {
        {"names outside code page 932",
         L"\\김철수\\𠮷田\\René",
         {L"김철수", L"김철수\\𠮷田", L"김철수\\𠮷田\\René"}},
        {"forward slashes", L"/A/B", {L"A", L"A\\B"}},
        // ぜ U+305C, ＼ U+FF3C, 𠁜 U+2005C (its second unit DC5C) and 丯 U+4E2F.
        {"units whose low byte is a separator's",
         L"\\ぜ＼𠁜丯\\表",
         {L"ぜ＼𠁜丯", L"ぜ＼𠁜丯\\表"}},
        {"a trailing separator", L"\\T\\", {L"T"}},
        {"259 units, 474 bytes at 932",
         fits,
         {level, level + L"\\" + level, level + L"\\" + level + L"\\" + level + L"김"}},
        {"260 units create nothing", fits + L"x", {}},
    };
    ASSERT_EQ(259u, wideRoot.size() + fits.size());
    for (const WideMakeCase& c : cases) {
        RemoveWideTree(wideRoot);
        CreateDirectoryW(wideRoot.c_str(), NULL);
        MakeFolderPathW((wideRoot + c.tail).c_str());
        EXPECT_EQ(Utf8Lines(c.tree), Utf8Lines(WideTree(wideRoot))) << c.name;
    }
}

struct WideRequestCase {
    const char* name;
    std::wstring path;
    WideNames requests; // in the order made
};

TEST_F(FolderPaths, MakeFolderPathWRequestsEachLevelOutermostFirst)
{
    const std::wstring r = WideText(root);
    const WideRequestCase cases[] = {
        {"a surrogate pair is no separator",
         r + L"\\𠮷\\田",
         {L"C:", L"C:\\tests", r, r + L"\\𠮷", r + L"\\𠮷\\田"}},
        {"forward slashes passed on as backslashes",
         r + L"/A/B",
         {L"C:", L"C:\\tests", r, r + L"\\A", r + L"\\A\\B"}},
        {"units whose low byte is a separator's are none",
         r + L"\\ぜ＼𠁜丯",
         {L"C:", L"C:\\tests", r, r + L"\\ぜ＼𠁜丯"}},
        {"a path over 259 units", r + L"\\" + std::wstring(260 - 22, L'g'), {}},
    };
    for (const WideRequestCase& c : cases) {
        WideNames requests;
        FolderRequests = &requests;
        MakeFolderPathW(c.path.c_str());
        FolderRequests = NULL;
        EXPECT_EQ(Utf8Lines(c.requests), Utf8Lines(requests)) << c.name;
    }
}

// --- The ANSI rules at code pages 932, 1252 and 65001 ----------------------------------------

class FolderPathsAtAnyCodePage : public FolderPaths
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(RunsAtExpectedCodePage()) << "code page " << GetACP();
        FolderPaths::SetUp();
    }
};

TEST_F(FolderPathsAtAnyCodePage, MakeFolderPathNamesTheFoldersTheCodePageNames)
{
    std::wstring wideRoot = WideText(root);
    int number = 0;
    for (const CodePageText& text : CodePageTexts) {
        const char* form = AnsiForm(text);
        if (!form)
            continue;
        // Each text a folder below a numbered one, less the drive of a path.
        bool path = strncmp(form, "C:\\", 3) == 0;
        std::string numbered = std::to_string(++number);
        MakeFolderPath((root + "\\" + numbered + "\\" + (form + (path ? 3 : 0))).c_str());
        std::wstring made =
            wideRoot + L"\\" + WideText(numbered) + L"\\" + (text.wide + (path ? 3 : 0));
        DWORD attributes = GetFileAttributesW(made.c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_DIRECTORY))
            << text.name << ": " << Utf8Text(made) << " was not made";
    }
    EXPECT_EQ((size_t)number, WideFolderEntries(wideRoot).size()) << "other folders were made";
}

TEST_F(FolderPathsAtAnyCodePage, MakeFolderPathRefusesBytesTheCodePageDoesNotDefine)
{
    for (const std::string& bad : InvalidAnsiTexts()) {
        MakeFolderPath((root + "\\A\\" + bad).c_str());
        EXPECT_EQ(Names{}, Tree(root)) << "a folder was made";
    }
    MakeFolderPath((root + "\\A").c_str());
    EXPECT_EQ(Names{"A"}, Tree(root)) << "the same call with defined bytes";
}

TEST(FolderPathsCodePages, RulesHoldAtCodePages65001And1252)
{
    ExpectPassAtCodePages65001And1252("FolderPathsAtAnyCodePage.*");
}

struct ProbeResult {
    std::string first;
    std::string sameBuffer;
    std::string next;
};

// Runs the probe from exeFolder\exeName and returns what ModuleRelativePath gave it.
static bool RunProbe(const std::string& exePath, const std::string& fileName, ProbeResult* result)
{
    if (!CopyFixture("module_path_probe.exe", exePath))
        return false;
    std::string report = "C:\\tests\\probe-report.txt";
    DeleteFileA(report.c_str());
    std::string command = "\"" + exePath + "\" " + report + "\t" + fileName;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    RunningUtility probe;
    if (!CreateProcessA(exePath.c_str(), line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &probe.process))
        return false;
    WaitForExitCode(&probe, 10000);
    CloseUtility(&probe);
    DeleteFileA(exePath.c_str());

    std::string text = ReadWholeFile(report);
    DeleteFileA(report.c_str());
    size_t firstTab = text.find('\t');
    size_t secondTab = firstTab == std::string::npos ? firstTab : text.find('\t', firstTab + 1);
    if (secondTab == std::string::npos)
        return false;
    result->first = text.substr(0, firstTab);
    result->sameBuffer = text.substr(firstTab + 1, secondTab - firstTab - 1);
    result->next = text.substr(secondTab + 1);
    return true;
}

struct ModuleCase {
    const char* name;
    std::string exeFolder;
    const char* exeName;
    std::string fileName;
    std::string expected;
};

TEST_F(FolderPaths, ModuleRelativePathJoinsTheExecutablesFolder)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    CreateDirectoryA((root + "\\表").c_str(), NULL);
    std::string longName(259 - 22, 'L');
    const ModuleCase cases[] = {
        {"a plain folder", root, "probe.exe", "Setup.inf", root + "\\Setup.inf"},
        {"an empty name", root, "probe.exe", "", root + "\\"},
        {"a drive's root folder", "C:", "probe.exe", "Setup.inf", "C:\\Setup.inf"},
        {"a folder whose name ends in 0x5C", root + "\\表", "probe.exe", "a.txt",
         root + "\\表\\a.txt"},
        // A byte scan would cut inside 表 (0x95 0x5C) and keep C:\tests\folder_paths\<0x95>.
        {"an executable named with 0x5C bytes", root, "表示.exe", "a.txt", root + "\\a.txt"},
        {"a result of 259 bytes fits", root, "probe.exe", longName, root + "\\" + longName},
        {"a result over 259 bytes is refused", root, "probe.exe", longName + "X", ""},
    };
    for (const ModuleCase& c : cases) {
        ProbeResult result;
        ASSERT_TRUE(RunProbe(c.exeFolder + "\\" + c.exeName, c.fileName, &result)) << c.name;
        EXPECT_EQ(c.expected, result.first) << c.name;
        EXPECT_EQ("same", result.sameBuffer) << c.name << ": every call returns one buffer";
        EXPECT_EQ(c.exeFolder + "\\x", result.next) << c.name << ": the next call's text";
    }
}

struct OverlapCase {
    const char* name;
    std::string firstName; // the name of the first call
    size_t offset;         // where in the first result the second call's name starts
};

// A name taken from the previous result, which the call itself overwrites, still comes out
// as the text it was when the call began.
TEST(ModuleRelativePath, NameFromThePreviousResult)
{
    // Where the ANSI code page cannot write this program's folder, every call refuses.
    std::string folder = ExactAnsiPath(BuildPathW("tests"));
    const OverlapCase cases[] = {
        {"the whole previous result", "a.txt", 0},
        {"the previous result after its first bytes", "a.txt", 3},
        {"the file name at the previous result's end", "a.txt", folder.size() + 1},
        {"a name that no longer fits once joined", std::string(259 - folder.size() - 1, 'n'), 0},
    };
    for (const OverlapCase& c : cases) {
        std::string name = (folder + "\\" + c.firstName).substr(c.offset);
        std::string joined = folder + "\\" + name;
        std::string expected = !folder.empty() && joined.size() < MAX_PATH ? joined : "";
        char* first = ModuleRelativePath(c.firstName.c_str());
        EXPECT_EQ(expected, ModuleRelativePath(first + c.offset)) << c.name;
    }
}

// --- ModuleRelativePathW and the ANSI one from folders of any name ---------------------------

// Run as built, this program's folder; in a copy run from another folder, that folder as the
// test gave it (EXPECT_MODULE_FOLDER), and its ANSI form where its code page names it
// (EXPECT_MODULE_FOLDER_ANSI, read through the ANSI environment).
static std::wstring ExpectedModuleFolder()
{
    const WCHAR* given = _wgetenv(L"EXPECT_MODULE_FOLDER");
    return given ? given : BuildPathW("tests");
}

static std::string ExpectedAnsiModuleFolder()
{
    if (!_wgetenv(L"EXPECT_MODULE_FOLDER"))
        return ExactAnsiPath(BuildPathW("tests"));
    const char* given = getenv("EXPECT_MODULE_FOLDER_ANSI");
    return given ? given : "";
}

TEST(ModuleRelativePathAnywhere, JoinsTheFolderOrRefusesWhatTheCodePageCannotName)
{
    std::wstring folder = ExpectedModuleFolder();
    std::string ansiFolder = ExpectedAnsiModuleFolder();
    EXPECT_EQ(Utf8Text(folder + L"\\a.txt"), Utf8Text(ModuleRelativePathW(L"a.txt")));
    std::wstring hangul = L"김철수.txt"; // kept out of the macro, which quotes it in 932
    EXPECT_EQ(Utf8Text(folder + L"\\" + hangul), Utf8Text(ModuleRelativePathW(hangul.c_str())));
    // Never the best fit: not a folder named with "?", "e" for "é" or "\" for "¥".
    EXPECT_EQ(ansiFolder.empty() ? "" : ansiFolder + "\\a.txt", ModuleRelativePath("a.txt"));
}

struct ModuleFolderCase {
    const char* name;
    std::wstring folderName; // below the scratch folder
    bool namedAt932;
};

TEST_F(FolderPaths, ModuleRelativePathFromFoldersOutsideTheCodePage)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    const ModuleFolderCase cases[] = {
        {"Hangul", L"김철수", false},
        {"a surrogate pair", L"𠮷田", false},
        {"an accent, which best fit drops", L"René", false},
        {"the yen sign, which best fit makes a backslash", L"¥", false},
        {"kanji whose second byte is 0x5C", L"表示", true},
    };
    for (const ModuleFolderCase& c : cases) {
        std::wstring folder = WideText(root) + L"\\" + c.folderName;
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL)) << c.name;
        SetEnvironmentVariableW(L"EXPECT_MODULE_FOLDER", folder.c_str());
        // At 65001 every folder has an ANSI form; at 932 only some.
        SetEnvironmentVariableW(L"EXPECT_MODULE_FOLDER_ANSI", c.namedAt932 ? folder.c_str() : NULL);
        EXPECT_EQ(0, RunCopyOfThisProgram(folder, NULL, 932, "ModuleRelativePathAnywhere.*"))
            << c.name << " at code page 932";
        SetEnvironmentVariableW(L"EXPECT_MODULE_FOLDER_ANSI", folder.c_str());
        EXPECT_EQ(0, RunCopyOfThisProgram(folder, "UTF-8", CP_UTF8, "ModuleRelativePathAnywhere.*"))
            << c.name << " at code page 65001";
        SetEnvironmentVariableW(L"EXPECT_MODULE_FOLDER", NULL);
        SetEnvironmentVariableW(L"EXPECT_MODULE_FOLDER_ANSI", NULL);
    }
}

TEST(ModuleRelativePathW, ResultOver259UnitsIsRefused)
{
    std::wstring folder = BuildPathW("tests");
    // Hangul, one unit each, two bytes at 932: the ANSI call refuses the same name sooner.
    std::wstring fits(259 - folder.size() - 1, L'김');
    EXPECT_EQ(Utf8Text(folder + L"\\" + fits), Utf8Text(ModuleRelativePathW(fits.c_str())))
        << "259 units";
    EXPECT_EQ(L"", std::wstring(ModuleRelativePathW((fits + L"x").c_str()))) << "260 units";
    EXPECT_EQ(L"", std::wstring(ModuleRelativePathW(std::wstring(MAX_PATH, L'n').c_str())))
        << "a name that alone does not fit";
}

struct WideOverlapCase {
    const char* name;
    std::wstring firstName; // the name of the first call
    size_t offset;          // where in the first result the second call's name starts
};

TEST(ModuleRelativePathW, NameFromThePreviousResult)
{
    std::wstring folder = BuildPathW("tests");
    const WideOverlapCase cases[] = {
        {"the whole previous result", L"𠮷田.txt", 0},
        {"the previous result after its first units", L"𠮷田.txt", 3},
        {"the file name at the previous result's end", L"𠮷田.txt", folder.size() + 1},
    };
    for (const WideOverlapCase& c : cases) {
        std::wstring name = (folder + L"\\" + c.firstName).substr(c.offset);
        std::wstring joined = folder + L"\\" + name;
        std::wstring expected = joined.size() < MAX_PATH ? joined : L"";
        WCHAR* first = ModuleRelativePathW(c.firstName.c_str());
        EXPECT_EQ(Utf8Text(expected), Utf8Text(ModuleRelativePathW(first + c.offset))) << c.name;
    }
}

TEST(ModuleRelativePathW, HasABufferOfItsOwn)
{
    std::wstring folder = BuildPathW("tests");
    WCHAR* wide = ModuleRelativePathW(L"wide.txt");
    char* ansi = ModuleRelativePath("ansi.txt");
    EXPECT_EQ(Utf8Text(folder + L"\\wide.txt"), Utf8Text(wide))
        << "the ANSI call overwrote the wide result";
    std::string ansiFolder = ExactAnsiPath(folder);
    EXPECT_EQ(ansiFolder.empty() ? "" : ansiFolder + "\\ansi.txt", ansi);
    EXPECT_EQ((void*)wide, (void*)ModuleRelativePathW(L"x")) << "every call returns one buffer";
}
