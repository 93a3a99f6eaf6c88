// Links written through the platform's shell link object, read back two ways.
#include "import_slot.h"
#include "robustness_support.h"
#include "setup_helpers.h"
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

class ShellLink : public ::testing::Test
{
  protected:
    std::string folder;
    void SetUp() override
    {
        folder = ScratchFolder("shell_link");
    }
    void TearDown() override
    {
        RemoveWideTree(WideText(folder));
    }
};

TEST_F(ShellLink, WritesTheSixProperties)
{
    std::string link = folder + "\\Tessaven.lnk";
    std::string target = folder + "\\Ravok.exe";
    ASSERT_TRUE(CopyFixture("Ravok.exe", target));
    ASSERT_EQ(1, WriteShellLink(link.c_str(), target.c_str(), "Tessaven", target.c_str()));
    ExpectLink(link, target, "Tessaven", target);
}

TEST_F(ShellLink, NeitherTargetNorIconNeedExist)
{
    std::string link = folder + "\\ghost.lnk";
    const char* target = "C:\\nowhere\\Ravok.exe";
    const char* icon = "C:\\nowhere\\icons.dll";
    ASSERT_EQ(1, WriteShellLink(link.c_str(), target, "説明", icon));
    ExpectLink(link, target, "説明", icon);
}

TEST_F(ShellLink, ReplacesAnExistingFile)
{
    std::string link = folder + "\\old.lnk";
    ASSERT_TRUE(WriteTextFile(link, "not a link"));
    ASSERT_EQ(1, WriteShellLink(link.c_str(), "C:\\new\\Ravok.exe", "new", "C:\\new\\Ravok.exe"));
    ExpectLink(link, "C:\\new\\Ravok.exe", "new", "C:\\new\\Ravok.exe");
}

struct LinkPathCase {
    const char* name;
    std::string linkPath;
    int result;
};

TEST_F(ShellLink, LinkPathsThatCannotBeSaved)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    // C:\tests\shell_link\ is 20 bytes; the names make paths of 259 and 260 bytes.
    std::string fits = folder + "\\" + std::string(259 - 20 - 4, 'n') + ".lnk";
    std::string tooLong = folder + "\\" + std::string(260 - 20 - 4, 'n') + ".lnk";
    ASSERT_EQ(259u, fits.size());
    const LinkPathCase cases[] = {
        {"259 bytes fit the wide buffer", fits, 1},
        {"260 bytes are refused before anything is made", tooLong, 0},
        {"the link's folder is missing", folder + "\\missing\\x.lnk", 0},
        {"a folder stands at the link's path", folder + "\\taken.lnk", 0},
        {"a name in code page 932 with 0x5C bytes", folder + "\\表示ソフト.lnk", 1},
    };
    ASSERT_TRUE(CreateDirectoryA((folder + "\\taken.lnk").c_str(), NULL));
    for (const LinkPathCase& c : cases) {
        const char* path = c.linkPath.c_str();
        EXPECT_EQ(c.result, WriteShellLink(path, "C:\\a\\Ravok.exe", "d", "C:\\a\\Ravok.exe"))
            << c.name;
        EXPECT_EQ(c.result == 1, FileExists(c.linkPath)) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{std::string(259 - 24, 'n') + ".lnk", "taken.lnk",
                                        "表示ソフト.lnk"}),
              FolderEntries(folder))
        << "nothing but the saved links was created";
}

struct CallerComCase {
    const char* name;
    DWORD apartment;
};

// COM that another part of the program started stays its business: nothing is written, the
// reference this call took is given back, and the caller's own is left alone.
TEST_F(ShellLink, LeavesComOfTheCallerAsItFoundIt)
{
    static const CallerComCase cases[] = {
        {"single-threaded apartment (S_FALSE)", COINIT_APARTMENTTHREADED},
        {"multithreaded apartment (RPC_E_CHANGED_MODE)", COINIT_MULTITHREADED},
    };
    std::string link = folder + "\\com.lnk";
    for (const CallerComCase& c : cases) {
        ASSERT_EQ(S_OK, CoInitializeEx(NULL, c.apartment)) << c.name;
        EXPECT_EQ(0, WriteShellLink(link.c_str(), "C:\\a\\b.exe", "d", "C:\\a\\b.exe")) << c.name;
        EXPECT_FALSE(FileExists(link)) << c.name;
        HRESULT still = CoInitializeEx(NULL, c.apartment);
        EXPECT_EQ(S_FALSE, still) << c.name << ": the caller's COM was ended";
        if (SUCCEEDED(still))
            CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(S_OK, CoInitializeEx(NULL, c.apartment)) << c.name << ": a reference was kept";
        CoUninitialize();
    }

    ASSERT_EQ(1, WriteShellLink(link.c_str(), "C:\\a\\b.exe", "d", "C:\\a\\b.exe"));
    EXPECT_EQ(S_OK, CoInitialize(NULL)) << "the call left COM initialised";
    CoUninitialize();
}

struct WideLinkCase {
    const char* name;
    std::wstring folder; // made with the stand-in product in it; "" for a target that is missing
    std::wstring target;
    std::wstring description;
    std::wstring icon;
    std::wstring lookAlike; // a second product where a best fit of the target would point
};

// A shell starts the link's own path, which Wine keeps in the ANSI code page: a target that
// the code page cannot name is named there by its short path, or no link is left.
TEST_F(ShellLink, WidePathsOutsideTheCodePageNameTheTargetOrLeaveNoLink)
{
    std::wstring wideFolder = WideText(folder);
    const WideLinkCase cases[] = {
        {"Hangul", wideFolder + L"\\김철수", wideFolder + L"\\김철수\\Ravok.exe", L"김철수",
         wideFolder + L"\\김철수\\Ravok.exe", L""},
        {"Latin with an accent, a look-alike at its best fit", wideFolder + L"\\Café",
         wideFolder + L"\\Café\\Ravok.exe", L"Café", wideFolder + L"\\Café\\Ravok.exe",
         wideFolder + L"\\Cafe"},
        {"a surrogate pair", wideFolder + L"\\𠮷田", wideFolder + L"\\𠮷田\\Ravok.exe",
         L"𠮷田の説明", L"C:\\𠮷田\\icons.dll", L""},
        {"a missing target under Rene with an accent", L"", L"C:\\René\\Ravok.exe", L"René",
         L"C:\\René\\Ravok.exe", L""},
        {"a missing target under a surrogate pair", L"", L"C:\\𠮷田\\Ravok.exe", L"d",
         L"C:\\a\\b.exe", L""},
    };
    std::wstring fixture = WideText(BuildPath("tests\\fixtures\\Ravok.exe"));
    const char* noUnixSide = "";
    for (const WideLinkCase& c : cases) {
        for (const std::wstring& made : {c.folder, c.lookAlike})
            if (!made.empty()) {
                ASSERT_TRUE(CreateDirectoryW(made.c_str(), NULL)) << c.name;
                ASSERT_TRUE(CopyFileW(fixture.c_str(), (made + L"\\Ravok.exe").c_str(), FALSE))
                    << c.name;
            }
        std::wstring link = wideFolder + L"\\" + c.description.substr(0, 3) + L".lnk";
        int result =
            WriteShellLinkW(link.c_str(), c.target.c_str(), c.description.c_str(), c.icon.c_str());
        if (c.folder.empty()) {
            // A missing target has no short path: it is kept where the code page names it.
            bool named = WideText(AnsiText(c.target)) == c.target;
            EXPECT_EQ(named ? 1 : 0, result) << c.name;
            EXPECT_EQ(named, WideFileExists(link))
                << c.name
                << (named ? ": no link was kept" : ": a link naming another path was left");
            continue;
        }
        ASSERT_EQ(1, result) << c.name;
        ExpectWideLink(link, c.target, c.description, c.icon);
        WideLinkFields fields;
        ASSERT_TRUE(ReadLinkThroughShellW(link, &fields)) << c.name;
        EXPECT_TRUE(FileNamed(fields.path) == c.target)
            << c.name << ": the path shells start is \"" << Utf8Text(fields.path) << "\"";
        if (UnixSideAvailable(&noUnixSide)) {
            std::string report = LnkInfoReportUtf8(link);
            EXPECT_TRUE(FileNamed(WideFromUtf8(LnkInfoValue(report, "Local path"))) == c.target)
                << c.name << ": lnkinfo's local path: " << report;
        }
    }
    if (!UnixSideAvailable(&noUnixSide))
        GTEST_SKIP() << "lnkinfo's reading: " << noUnixSide;
}

// Where the code page names the target, the link is the shell link object's own, byte for byte.
TEST_F(ShellLink, APathTheCodePageNamesIsSavedAsTheLinkObjectSavesIt)
{
    std::wstring wideFolder = WideText(folder);
    std::wstring product = wideFolder + L"\\表示ソフト";
    ASSERT_TRUE(CreateDirectoryW(product.c_str(), NULL));
    ASSERT_TRUE(CopyFileW(WideText(BuildPath("tests\\fixtures\\Ravok.exe")).c_str(),
                          (product + L"\\Ravok.exe").c_str(), FALSE));
    // The product's folder is named in code page 932 alone.
    const char* not932 = "";
    bool at932 = AnsiCodePageIs932(&not932);
    std::vector<std::wstring> targets = {L"C:\\nowhere\\Ravok.exe"};
    if (at932)
        targets.insert(targets.begin(), product + L"\\Ravok.exe");
    for (const std::wstring& target : targets) {
        std::wstring ours = wideFolder + L"\\ours.lnk";
        std::wstring direct = wideFolder + L"\\direct.lnk";
        ASSERT_EQ(1, WriteShellLinkW(ours.c_str(), target.c_str(), L"Tessaven", target.c_str()));
        ASSERT_EQ(S_OK, CoInitialize(NULL));
        IShellLinkW* link;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, (void**)&link));
        IPersistFile* file;
        ASSERT_EQ(S_OK, link->QueryInterface(IID_IPersistFile, (void**)&file));
        link->SetPath(target.c_str());
        link->SetDescription(L"Tessaven");
        link->SetArguments(L"");
        link->SetWorkingDirectory(L"");
        link->SetIconLocation(target.c_str(), 0);
        link->SetShowCmd(SW_SHOWNORMAL);
        EXPECT_EQ(S_OK, file->Save(direct.c_str(), TRUE));
        file->Release();
        link->Release();
        CoUninitialize();
        std::string oursBytes = MaskedLinkBytes(AnsiText(ours));
        ASSERT_NE("", oursBytes);
        EXPECT_TRUE(oursBytes == MaskedLinkBytes(AnsiText(direct))) << Utf8Text(target);
        RemoveWideTree(ours);
        RemoveWideTree(direct);
    }
    if (!at932)
        GTEST_SKIP() << "the target in a folder with a Japanese name: " << not932;
}

struct WideLimitCase {
    const char* name;
    std::wstring link;
    std::wstring target;
    std::wstring description;
    std::wstring icon;
    int result;
};

// Limits count UTF-16 units: Hangul, one unit each, takes two bytes at 932 and three in UTF-8.
TEST_F(ShellLink, WideLimitsCountUnitsAndRefuseWhatIsOver)
{
    std::wstring wideFolder = WideText(folder); // C:\tests\shell_link, 19 units
    // Two folders of 78 on the way: Wine cuts a name to the 255 bytes a Unix name holds, and
    // a Hangul takes 3 of them.
    std::wstring levels = wideFolder + L"\\" + std::wstring(78, L'김');
    ASSERT_TRUE(CreateDirectoryW(levels.c_str(), NULL));
    levels += L"\\" + std::wstring(78, L'김');
    ASSERT_TRUE(CreateDirectoryW(levels.c_str(), NULL));
    std::wstring link259 = levels + L"\\" + std::wstring(77, L'김') + L".lnk";
    std::wstring link260 = levels + L"\\" + std::wstring(78, L'김') + L".lnk";
    std::wstring path259 = L"C:\\" + std::wstring(256, L'철');
    std::wstring path260 = L"C:\\" + std::wstring(257, L'철');
    // A target that the code page names (表 at 932, é at 1252): one it cannot is kept only where
    // it exists.
    WCHAR named = WideText(AnsiText(L"表")) == L"表" ? L'表' : L'é';
    std::wstring target259 = L"C:\\" + std::wstring(256, named);
    std::wstring target260 = L"C:\\" + std::wstring(257, named);
    std::wstring link = wideFolder + L"\\limits.lnk";
    std::wstring target = L"C:\\a\\Ravok.exe";
    ASSERT_EQ(259u, link259.size());
    ASSERT_EQ(259u, path259.size());
    const WideLimitCase cases[] = {
        {"a link path of 259 units", link259, target, L"d", target, 1},
        {"a link path of 260 units", link260, target, L"d", target, 0},
        {"a target of 259 units", link, target259, L"d", target, 1},
        {"a target of 260 units", link, target260, L"d", target, 0},
        {"an icon path of 259 units", link, target, L"d", path259, 1},
        {"an icon path of 260 units", link, target, L"d", path260, 0},
        {"a description of 1023 units", link, target, std::wstring(1023, L'수'), target, 1},
        {"a description of 1024 units", link, target, std::wstring(1024, L'수'), target, 0},
    };
    for (const WideLimitCase& c : cases) {
        RemoveWideTree(link);
        EXPECT_EQ(c.result, WriteShellLinkW(c.link.c_str(), c.target.c_str(), c.description.c_str(),
                                            c.icon.c_str()))
            << c.name;
        WideLinkFields fields;
        if (!c.result) {
            EXPECT_FALSE(WideFileExists(c.link)) << c.name << ": a link was saved";
            continue;
        }
        ASSERT_TRUE(ReadLinkThroughShellW(c.link, &fields)) << c.name;
        EXPECT_EQ(c.target.size(), fields.itemListPath.size()) << c.name << ": the target";
        EXPECT_TRUE(c.target == fields.itemListPath) << c.name << ": the target";
        EXPECT_EQ(c.description.size(), fields.description.size()) << c.name << ": the description";
        EXPECT_TRUE(c.description == fields.description) << c.name << ": the description";
        EXPECT_EQ(c.icon.size(), fields.iconPath.size()) << c.name << ": the icon path";
        EXPECT_TRUE(c.icon == fields.iconPath) << c.name << ": the icon path";
        RemoveWideTree(c.link);
    }
    EXPECT_EQ(2u, WideTree(wideFolder).size()) << "something beside the two folders was made";
}

// Every CoCreateInstance of this program passes through here. While a test listens, the object
// made is kept alive by one reference of the test's own, so that the test can tell from its
// Release how many references the call under test left behind.
static IUnknown* KeptObject;
static bool KeepCreatedObjects;

typedef HRESULT(WINAPI* CreateInstanceFunction)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);

static HRESULT WINAPI KeepCreatedObject(REFCLSID classId, LPUNKNOWN outer, DWORD context,
                                        REFIID interfaceId, LPVOID* object)
{
    static CreateInstanceFunction create = (CreateInstanceFunction)(void*)GetProcAddress(
        GetModuleHandleA("ole32.dll"), "CoCreateInstance");
    HRESULT created = create(classId, outer, context, interfaceId, object);
    if (KeepCreatedObjects && created == S_OK && !KeptObject) {
        KeptObject = (IUnknown*)*object;
        KeptObject->AddRef();
    }
    return created;
}

// The import slot through which WriteShellLink, linked into this program, calls
// CoCreateInstance; defined here, the linker takes it in place of ole32's.
extern "C" CreateInstanceFunction const
    CreateInstanceSlot __asm__(IMPORT_SLOT(CoCreateInstance, 20)) = KeepCreatedObject;

struct ReleaseCase {
    const char* name;
    int (*write)(const std::string& folder);
    int result;
};

// A setup program writes many links: each call gives back every reference it took, whether
// the link was saved or not.
TEST_F(ShellLink, EveryCallReleasesTheLinkObject)
{
    static const ReleaseCase cases[] = {
        {"a link saved",
         [](const std::string& folder) {
             return WriteShellLink((folder + "\\a.lnk").c_str(), "C:\\a\\b.exe", "d",
                                   "C:\\a\\b.exe");
         },
         1},
        {"a link saved through the wide call",
         [](const std::string& folder) {
             return WriteShellLinkW((WideText(folder) + L"\\w.lnk").c_str(), L"C:\\a\\b.exe", L"d",
                                    L"C:\\a\\b.exe");
         },
         1},
        {"a save that fails: the link's folder is missing",
         [](const std::string& folder) {
             return WriteShellLink((folder + "\\missing\\a.lnk").c_str(), "C:\\a\\b.exe", "d",
                                   "C:\\a\\b.exe");
         },
         0},
    };
    for (const ReleaseCase& c : cases) {
        KeptObject = NULL;
        KeepCreatedObjects = true;
        int result = c.write(folder);
        KeepCreatedObjects = false;
        EXPECT_EQ(c.result, result) << c.name;
        ASSERT_TRUE(KeptObject != NULL) << c.name << ": no shell link object was made";
        EXPECT_EQ(0u, KeptObject->Release()) << c.name << ": references left on the link object";
    }
}

// --- The same rules at code pages 932, 1252 and 65001 ----------------------------------------

class ShellLinkAtAnyCodePage : public ShellLink
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(RunsAtExpectedCodePage()) << "code page " << GetACP();
        ShellLink::SetUp();
    }
};

TEST_F(ShellLinkAtAnyCodePage, TextsTheCodePageNamesReachTheLinkWhole)
{
    int number = 0;
    for (const CodePageText& text : CodePageTexts) {
        const char* form = AnsiForm(text);
        if (!form)
            continue;
        std::string link = folder + "\\" + std::to_string(++number) + ".lnk";
        std::string icon = std::string("C:\\icons\\") + form;
        ASSERT_EQ(1, WriteShellLink(link.c_str(), "C:\\a\\Ravok.exe", form, icon.c_str()))
            << text.name;
        WideLinkFields fields;
        ASSERT_TRUE(ReadLinkThroughShellW(WideText(link), &fields)) << text.name;
        EXPECT_EQ(Utf8Text(text.wide), Utf8Text(fields.description)) << text.name;
        EXPECT_EQ(Utf8Text(std::wstring(L"C:\\icons\\") + text.wide), Utf8Text(fields.iconPath))
            << text.name;
    }
}

TEST_F(ShellLinkAtAnyCodePage, BytesTheCodePageDoesNotDefineAreRefused)
{
    std::string link = folder + "\\x.lnk";
    const char* target = "C:\\a\\Ravok.exe";
    for (const std::string& bad : InvalidAnsiTexts()) {
        std::string badLink = folder + "\\" + bad + ".lnk";
        std::string badPath = std::string("C:\\a\\") + bad;
        EXPECT_EQ(0, WriteShellLink(badLink.c_str(), target, "d", target)) << "link path";
        EXPECT_EQ(0, WriteShellLink(link.c_str(), badPath.c_str(), "d", target)) << "target";
        EXPECT_EQ(0, WriteShellLink(link.c_str(), target, bad.c_str(), target)) << "description";
        EXPECT_EQ(0, WriteShellLink(link.c_str(), target, "d", badPath.c_str())) << "icon";
        EXPECT_EQ(std::vector<std::string>{}, FolderEntries(folder)) << "a link was saved";
    }
    // The same call with defined bytes saves: what was refused was the bytes.
    EXPECT_EQ(1, WriteShellLink(link.c_str(), target, "d", target));
}

TEST(ShellLinkCodePages, RulesHoldAtCodePages65001And1252)
{
    ExpectPassAtCodePages65001And1252("ShellLinkAtAnyCodePage.*");
}

struct NullTextCase {
    const char* name;
    int (*write)(const std::string& link); // a link writer with a null text
};

// The COM state is the one the writers need, so only the null text can refuse.
TEST_F(ShellLink, NullDescriptionOrIconIsRefusedWithNothingWritten)
{
    static const NullTextCase cases[] = {
        {"ANSI, no description",
         [](const std::string& link) {
             return WriteShellLink(link.c_str(), "C:\\x\\Ravok.exe", NULL, "C:\\x\\Ravok.exe");
         }},
        {"ANSI, no icon",
         [](const std::string& link) {
             return WriteShellLink(link.c_str(), "C:\\x\\Ravok.exe", "Tessaven", NULL);
         }},
        {"wide, no description",
         [](const std::string& link) {
             return WriteShellLinkW(WideText(link).c_str(), L"C:\\x\\Ravok.exe", NULL,
                                    L"C:\\x\\Ravok.exe");
         }},
        {"wide, no icon",
         [](const std::string& link) {
             return WriteShellLinkW(WideText(link).c_str(), L"C:\\x\\Ravok.exe", L"Tessaven", NULL);
         }},
    };
    std::string link = folder + "\\null.lnk";
    for (const NullTextCase& c : cases) {
        EXPECT_EQ(0, c.write(link)) << c.name;
        EXPECT_FALSE(FileExists(link)) << c.name;
        DeleteFileA(link.c_str());
    }
    // The same calls with every text given do write.
    EXPECT_EQ(1, WriteShellLink(link.c_str(), "C:\\x\\Ravok.exe", "Tessaven", "C:\\x\\Ravok.exe"));
}
