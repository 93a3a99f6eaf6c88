// The utility whatever the process's ANSI code page: copies of the exe whose manifest asks
// for code page "UTF-8" (what Windows 10 honours) or for none (what older Windows and
// non-Japanese ones come to) stand beside the exe as built, which asks for ja-JP. Run under a
// Japanese locale and, by a test of its own, under one whose code page is 1252 (the value of
// EXPECT_ANSI_CODE_PAGE), where the copy without a code page runs at 1252 too.
#include "resource.h"
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

static const char CopiesScratch[] = "codepage";
static const char ProductScratch[] = "codepage-product";
static const WCHAR JapaneseRoot[] = L"C:\\テスト";

enum Manifest { AsBuilt, Utf8CodePage, NoCodePage };

// The exe's manifest as its resource holds it; empty when it has none.
static std::string ReadManifest(const std::string& exe)
{
    std::string manifest;
    HMODULE module = LoadLibraryExA(exe.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return manifest;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), (LPCSTR)RT_MANIFEST);
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    if (loaded)
        manifest.assign((const char*)LockResource(loaded), SizeofResource(module, found));
    FreeLibrary(module);
    return manifest;
}

// The manifest with its activeCodePage set to codePage, or without the element for NULL;
// empty when the manifest has no such element.
static std::string WithActiveCodePage(std::string manifest, const char* codePage)
{
    static const char endTag[] = "</activeCodePage>";
    size_t start = manifest.find("<activeCodePage");
    size_t end = manifest.find(endTag, start);
    if (start == std::string::npos || end == std::string::npos)
        return "";
    if (!codePage)
        return manifest.erase(start, end + strlen(endTag) - start);
    size_t text = manifest.find('>', start) + 1;
    return manifest.replace(text, end - text, codePage);
}

// A copy of exe, named <tag>-<its name>, with its manifest rewritten in place as a resource
// editor would do it; "" when the copy or its manifest could not be written.
static std::string RewrittenCopy(const std::string& exe, const char* tag, const char* codePage)
{
    std::string manifest = WithActiveCodePage(ReadManifest(exe), codePage);
    std::string copy = std::string("C:\\tests\\") + CopiesScratch + "\\" + tag + "-" +
                       exe.substr(exe.find_last_of('\\') + 1);
    if (manifest.empty() || !CopyFileA(exe.c_str(), copy.c_str(), FALSE))
        return "";
    HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
    if (!update)
        return "";
    BOOL updated =
        UpdateResourceA(update, (LPCSTR)RT_MANIFEST, MAKEINTRESOURCEA(1),
                        MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), &manifest[0], manifest.size());
    if (!EndUpdateResourceA(update, !updated) || !updated)
        return "";
    return ReadManifest(copy) == manifest ? copy : "";
}

// The utility, and a reader of the links it writes, both with the same manifest: a link holds
// its paths in the ANSI code page of the program that wrote it.
struct Programs {
    std::string utility;
    std::string linkReader;
};

class CodePage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(RunsAtExpectedCodePage()) << "the test runs in the wrong locale";
        RemoveBrandKey();
        RemoveProductLinks();
        ScratchFolder(CopiesScratch);
        std::string utility = BuildPath("bin\\RavokShortcut.exe");
        std::string reader = BuildPath("tests\\fixtures\\link_reader.exe");
        programs[AsBuilt] = {utility, reader};
        programs[Utf8CodePage] = {RewrittenCopy(utility, "utf8", "UTF-8"),
                                  RewrittenCopy(reader, "utf8", "UTF-8")};
        programs[NoCodePage] = {RewrittenCopy(utility, "none", NULL),
                                RewrittenCopy(reader, "none", NULL)};
        for (const Programs& p : programs) {
            ASSERT_NE("", p.utility) << "a copy of the utility could not be made";
            ASSERT_NE("", p.linkReader) << "a copy of the link reader could not be made";
        }
    }
    void TearDown() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        RemoveTree(std::string("C:\\tests\\") + CopiesScratch);
        RemoveTree(std::string("C:\\tests\\") + ProductScratch);
        RemoveWideTree(JapaneseRoot);
    }
    Programs programs[3];
};

// --- The texts shown -------------------------------------------------------------------------

struct ShownText {
    int id; // 0: the window's own caption
    const WCHAR* text;
};

static const std::vector<ShownText> DialogTexts = {
    {0, L"Tessaven ショートカット作成"},
    {IDC_DESKTOP_LINK, L"ﾃﾞｽｸﾄｯﾌﾟにｼｮｰﾄｶｯﾄ作成"},
    {IDC_STARTMENU_LINK, L"ｽﾀｰﾄﾒﾆｭｰに登録"},
    {IDCANCEL, L"ｷｬﾝｾﾙ"},
};
// The box's text is its static control's.
static const std::vector<ShownText> MessageBoxTexts = {
    {0, L"エラー"},
    {0xFFFF, L"Tessavenがインストールされていません。"},
};

static std::wstring WideText(HWND window, int id)
{
    HWND item = id ? GetDlgItem(window, id) : window;
    WCHAR text[256] = L"";
    if (item)
        GetWindowTextW(item, text, ARRAYSIZE(text));
    return text;
}

enum Shows { ShowsDialog, ShowsMessageBox };

// The window's style and its controls' classes, ids and styles, one line each, and whether a
// static control shows an icon (the message box has a place for one either way).
static std::string WindowShape(HWND window)
{
    std::string shape = std::to_string(GetWindowLongA(window, GWL_STYLE)) + "\n";
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[64] = "";
        GetClassNameA(child, className, sizeof className);
        bool icon = strcmp(className, "Static") == 0 && SendMessageA(child, STM_GETICON, 0, 0);
        shape += std::string(className) + " " + std::to_string(GetDlgCtrlID(child)) + " " +
                 std::to_string(GetWindowLongA(child, GWL_STYLE)) + (icon ? " icon\n" : "\n");
    }
    return shape;
}

// The ANSI code page that the manifest gives the utility: the locale's, which is the test's
// own, where it asks for none.
static UINT UtilityCodePage(Manifest manifest)
{
    if (manifest == AsBuilt)
        return 932;
    return manifest == Utf8CodePage ? CP_UTF8 : GetACP();
}

// Runs the utility and reads what it shows through GetWindowTextW; then presses dialogButton
// in the dialog, or OK in the message box. The dialog is a Unicode window at every code page.
// Returns the shape of what was shown.
static std::string RunExpecting(const std::string& utility, Manifest manifest, Shows expected,
                                int dialogButton)
{
    RunningUtility run;
    std::string shape;
    if (!StartProgram(&run, utility)) {
        ADD_FAILURE() << "could not start " << utility;
        return shape;
    }
    HWND window = WaitForProcessDialog(run.process.dwProcessId, 10000);
    Shows shows = window && IsShortcutDialog(window) ? ShowsDialog : ShowsMessageBox;
    EXPECT_TRUE(window) << "nothing was shown";
    EXPECT_EQ(expected, shows) << "0: the dialog, 1: the message box";
    if (window && shows == ShowsDialog) {
        EXPECT_TRUE(IsWindowUnicode(window))
            << "an ANSI dialog at code page " << UtilityCodePage(manifest);
    }
    if (window) {
        shape = WindowShape(window);
        for (const ShownText& shown : shows == ShowsDialog ? DialogTexts : MessageBoxTexts) {
            std::wstring seen = WideText(window, shown.id);
            EXPECT_EQ(Utf8Text(shown.text), Utf8Text(seen)) << "control " << shown.id;
        }
        PostMessageA(GetDlgItem(window, shows == ShowsDialog ? dialogButton : IDOK), BM_CLICK, 0,
                     0);
    }
    EXPECT_EQ(0u, WaitForExitCode(&run, 10000));
    CloseUtility(&run);
    return shape;
}

struct TextsCase {
    const char* name;
    Manifest manifest;
    Shows shows;
};

// The same dialog and the same message box at every code page, as the exe as built shows them.
TEST_F(CodePage, ShownTextsReadRightWhateverTheAnsiCodePage)
{
    std::string builtShapes[2];
    static const TextsCase cases[] = {
        {"ja-JP, the dialog", AsBuilt, ShowsDialog},
        {"ja-JP, the message box", AsBuilt, ShowsMessageBox},
        {"UTF-8, the dialog", Utf8CodePage, ShowsDialog},
        {"UTF-8, the message box", Utf8CodePage, ShowsMessageBox},
        {"the locale's code page, the dialog", NoCodePage, ShowsDialog},
        {"the locale's code page, the message box", NoCodePage, ShowsMessageBox},
    };
    for (const TextsCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", in a locale of code page " +
                     std::to_string(GetACP()));
        RemoveBrandKey();
        if (c.shows == ShowsDialog) {
            ASSERT_NE("", InstallStandIn(ProductScratch));
        }
        std::string shape =
            RunExpecting(programs[c.manifest].utility, c.manifest, c.shows, IDCANCEL);
        if (c.manifest == AsBuilt)
            builtShapes[c.shows] = shape;
        EXPECT_EQ(builtShapes[c.shows], shape) << "not the window that the exe as built shows";
    }
}

// --- The whole job where the code page is UTF-8 ----------------------------------------------

// The stand-in product in folder, made with the folders on its way, and registered.
static bool InstallWide(const std::wstring& folder)
{
    std::wstring wideFixture = WideText(BuildPath("tests\\fixtures\\Ravok.exe"));
    return MakeWideFolders(folder) &&
           CopyFileW(wideFixture.c_str(), (folder + L"\\Ravok.exe").c_str(), FALSE) &&
           SetWideInstallPath(folder);
}

static size_t Utf8Size(const std::wstring& text)
{
    return Utf8Text(text).size();
}

// A folder below C:\テスト of exactly byteCount bytes in UTF-8, in names of characters of
// three bytes each there; each name stays short enough for the Unix side.
static std::wstring FolderOfUtf8Bytes(size_t byteCount)
{
    static const WCHAR characters[] = L"表示ソフト";
    std::wstring folder = JapaneseRoot;
    for (int n = 0; Utf8Size(folder) + 1 + 3 <= byteCount; n++) {
        folder += L'\\';
        for (int i = 0; i < 40 && Utf8Size(folder) + 3 <= byteCount; i++)
            folder += characters[(n + i) % 5];
    }
    return folder + std::wstring(byteCount - Utf8Size(folder), L'x');
}

// Target and icon of the link as the reader sees them, in the code page its manifest gives it.
static bool ReadLinkBack(const std::string& reader, const std::string& linkPath,
                         std::wstring* target, std::wstring* icon)
{
    std::string report = std::string("C:\\tests\\") + CopiesScratch + "\\link-report.txt";
    DeleteFileA(report.c_str());
    RunningUtility run;
    if (!StartProgram(&run, reader, report + "\t" + linkPath))
        return false;
    DWORD exitCode = WaitForExitCode(&run, 10000);
    CloseUtility(&run);
    std::wstring text = WideFromUtf8(ReadWholeFile(report));
    size_t tab = text.find(L'\t');
    if (exitCode != 0 || tab == std::wstring::npos)
        return false;
    *target = text.substr(0, tab);
    *icon = text.substr(tab + 1);
    return true;
}

// The link starts target and takes its icon from it, and both name a file that exists.
static void ExpectLinkStarts(const std::string& reader, const std::string& linkPath,
                             const std::wstring& target)
{
    SCOPED_TRACE(linkPath);
    std::wstring seenTarget;
    std::wstring seenIcon;
    ASSERT_TRUE(ReadLinkBack(reader, linkPath, &seenTarget, &seenIcon)) << "no link was read";
    EXPECT_EQ(Utf8Text(target), Utf8Text(seenTarget)) << "the target";
    EXPECT_EQ(Utf8Text(target), Utf8Text(seenIcon)) << "the icon";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(seenTarget.c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(seenIcon.c_str()));
}

struct FolderCase {
    const char* name;
    Manifest manifest;
    std::wstring folder;
    Shows shows; // the dialog, then both links; or the message box and no link
};

// The exe path and the links' target count UTF-16 units, whatever the ANSI code page: at 65001
// a folder of 250 UTF-8 bytes (84 kana or kanji) is no longer too long, and at 1252 a Japanese
// folder is found as at 932.
TEST_F(CodePage, JapaneseInstallFolderWrittenInUtf16)
{
    std::wstring japanese = L"C:\\テスト\\表示\\ソフト";
    // With "\Ravok.exe" 259 bytes, and one more.
    std::wstring longest = FolderOfUtf8Bytes(MAX_PATH - 1 - strlen("\\Ravok.exe"));
    std::wstring tooLong = FolderOfUtf8Bytes(MAX_PATH - strlen("\\Ravok.exe"));
    ASSERT_EQ(249u, Utf8Size(longest));
    ASSERT_EQ(250u, Utf8Size(tooLong));
    const FolderCase cases[] = {
        {"Japanese names at 932", AsBuilt, japanese, ShowsDialog},
        {"Japanese names at 65001", Utf8CodePage, japanese, ShowsDialog},
        {"249 bytes of UTF-8 at 65001", Utf8CodePage, longest, ShowsDialog},
        {"250 bytes of UTF-8 at 65001", Utf8CodePage, tooLong, ShowsDialog},
        // In Shift-JIS the same folder takes 169 bytes.
        {"250 bytes of UTF-8 at 932", AsBuilt, tooLong, ShowsDialog},
        {"Japanese names at the locale's code page", NoCodePage, japanese, ShowsDialog},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveBrandKey();
        RemoveProductLinks();
        RemoveWideTree(JapaneseRoot);
        ASSERT_TRUE(InstallWide(c.folder)) << "set-up failed: " << Utf8Text(c.folder);

        const Programs& p = programs[c.manifest];
        RunExpecting(p.utility, c.manifest, c.shows, IDOK);

        std::wstring exe = c.folder + L"\\Ravok.exe";
        if (c.shows == ShowsDialog) {
            ExpectLinkStarts(p.linkReader, DesktopLinkPath(), exe);
            ExpectLinkStarts(p.linkReader, StartMenuLinkPath(), exe);
        } else {
            EXPECT_FALSE(FileExists(DesktopLinkPath())) << "a desktop link was written";
            EXPECT_FALSE(FileExists(StartMenuLinkPath())) << "a Start-menu link was written";
        }
    }
}
