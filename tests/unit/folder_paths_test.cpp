// Folder creation along a path, and paths beside the running executable.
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
        RemoveTree(root);
    }
};

// Every folder below root, depth first, as paths relative to root.
static void ListTree(const std::string& folder, const std::string& prefix,
                     std::vector<std::string>* found)
{
    for (const std::string& name : FolderEntries(folder)) {
        found->push_back(prefix + name);
        ListTree(folder + "\\" + name, prefix + name + "\\", found);
    }
}

static std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> found;
    ListTree(root, "", &found);
    return found;
}

typedef std::vector<std::string> Names;

struct MakeCase {
    const char* name;
    std::string tail; // after root
    Names tree;       // what stands below root afterwards
};

TEST_F(FolderPaths, MakeFolderPathCreatesEachLevel)
{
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
    FolderRequestSlot __asm__("__imp__CreateDirectoryW@8") = NoteFolderRequest;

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
    std::string folder = BuildPath("tests");
    const OverlapCase cases[] = {
        {"the whole previous result", "a.txt", 0},
        {"the previous result after its first bytes", "a.txt", 3},
        {"the file name at the previous result's end", "a.txt", folder.size() + 1},
        {"a name that no longer fits once joined", std::string(259 - folder.size() - 1, 'n'), 0},
    };
    for (const OverlapCase& c : cases) {
        std::string name = (folder + "\\" + c.firstName).substr(c.offset);
        std::string joined = folder + "\\" + name;
        std::string expected = joined.size() < MAX_PATH ? joined : "";
        char* first = ModuleRelativePath(c.firstName.c_str());
        EXPECT_EQ(expected, ModuleRelativePath(first + c.offset)) << c.name;
    }
}
