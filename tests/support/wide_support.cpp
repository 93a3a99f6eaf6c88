#include "wide_support.h"

#include "shell_support.h"
#include "test_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <stdlib.h>

#include <algorithm>

// --- Conversions -----------------------------------------------------------------------------

static std::string Narrow(const std::wstring& wide, UINT codePage)
{
    int length = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, NULL, 0, NULL, NULL);
    if (length <= 0)
        return "";
    std::string narrow(length - 1, '\0');
    WideCharToMultiByte(codePage, 0, wide.c_str(), -1, &narrow[0], length, NULL, NULL);
    return narrow;
}

std::string AnsiText(const std::wstring& wide)
{
    return Narrow(wide, CP_ACP);
}

std::wstring WideText(const std::string& ansi)
{
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, NULL, 0);
    if (length <= 0)
        return L"";
    std::wstring wide(length - 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], length);
    return wide;
}

std::string Utf8Text(const std::wstring& wide)
{
    return Narrow(wide, CP_UTF8);
}

std::string Utf8Lines(const std::vector<std::wstring>& texts)
{
    std::string lines;
    for (const std::wstring& text : texts)
        lines += Utf8Text(text) + "\n";
    return lines;
}

std::wstring WideFromUtf8(const std::string& utf8)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, NULL, 0);
    std::wstring text(length > 0 ? length - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &text[0], length);
    return text;
}

// --- Texts in and outside the code pages -----------------------------------------------------

// The 932 forms are this source's narrow literals (it is compiled to code page 932), the
// UTF-8 ones u8 literals, the 1252 ones written out byte by byte.
const std::vector<CodePageText> CodePageTexts = {
    {"plain ASCII", L"C:\\Tessaven", "C:\\Tessaven", "C:\\Tessaven", "C:\\Tessaven"},
    {"kana and kanji whose second byte is 0x5C", L"表示ソフト", "表示ソフト", NULL, u8"表示ソフト"},
    {"e acute: no form at 932, where best fit gives e", L"René", NULL, "Ren\xE9", u8"René"},
    {"the yen sign: best fit at 932 gives a backslash", L"C:\\¥", NULL, "C:\\\xA5", u8"C:\\¥"},
    {"r caron: best fit at 1252 gives r", L"Dvořák", NULL, NULL, u8"Dvořák"},
    {"Hangul, in no code page but UTF-8", L"김철수", NULL, NULL, u8"김철수"},
    {"a surrogate pair", L"𠮷田", NULL, NULL, u8"𠮷田"},
    {"a lone surrogate, which no code page names", L"a\xD842z", NULL, NULL, NULL},
};

const char* AnsiForm(const CodePageText& text)
{
    switch (GetACP()) {
    case 932:
        return text.at932;
    case 1252:
        return text.at1252;
    case CP_UTF8:
        return text.atUtf8;
    }
    return NULL;
}

std::vector<std::string> InvalidAnsiTexts()
{
    switch (GetACP()) {
    case 932:
        return {"C:\\a\x95", "\x85\x40"};
    case CP_UTF8:
        return {"C:\\a\xC3", "\xED\xA0\x80", "\xC0\xAF"};
    }
    return {};
}

// --- Files named in UTF-16 -------------------------------------------------------------------

std::vector<std::wstring> WideFolderEntries(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool RemoveWideTree(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileW(path.c_str()) != 0;
    for (const std::wstring& entry : WideFolderEntries(path))
        RemoveWideTree(path + L"\\" + entry);
    return RemoveDirectoryW(path.c_str()) != 0;
}

bool SetWideInstallPath(const std::wstring& folder)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quilmora\\Tessaven", 0, NULL, 0,
                        KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    DWORD size = (DWORD)((folder.size() + 1) * sizeof(WCHAR));
    LONG status = RegSetValueExW(key, L"InstallPath", 0, REG_SZ, (const BYTE*)folder.c_str(), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool WideFileExists(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static void ListWideTree(const std::wstring& folder, const std::wstring& prefix,
                         std::vector<std::wstring>* found)
{
    for (const std::wstring& name : WideFolderEntries(folder)) {
        found->push_back(prefix + name);
        ListWideTree(folder + L"\\" + name, prefix + name + L"\\", found);
    }
}

std::vector<std::wstring> WideTree(const std::wstring& folder)
{
    std::vector<std::wstring> found;
    ListWideTree(folder, L"", &found);
    return found;
}

bool MakeWideFolders(const std::wstring& folder)
{
    int made = SHCreateDirectoryExW(NULL, folder.c_str(), NULL);
    return made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS;
}

std::wstring FileNamed(const std::wstring& path)
{
    WCHAR found[MAX_PATH] = L"";
    DWORD length = GetLongPathNameW(path.c_str(), found, MAX_PATH);
    return length && length < MAX_PATH ? found : L"";
}

// One text of the link, as its getter writes it; "" when the getter fails.
template <typename Getter> static std::wstring LinkText(Getter get)
{
    WCHAR text[INFOTIPSIZE] = L"";
    if (FAILED(get(text, ARRAYSIZE(text))))
        return L"";
    return text;
}

static bool LoadWideLink(IShellLinkW* link, const std::wstring& linkPath, WideLinkFields* fields)
{
    IPersistFile* file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, (void**)&file)))
        return false;
    HRESULT loaded = file->Load(linkPath.c_str(), STGM_READ);
    file->Release();
    if (FAILED(loaded))
        return false;
    fields->path =
        LinkText([link](WCHAR* t, int n) { return link->GetPath(t, n, NULL, SLGP_RAWPATH); });
    fields->description = LinkText([link](WCHAR* t, int n) { return link->GetDescription(t, n); });
    fields->arguments = LinkText([link](WCHAR* t, int n) { return link->GetArguments(t, n); });
    fields->workingDirectory =
        LinkText([link](WCHAR* t, int n) { return link->GetWorkingDirectory(t, n); });
    fields->iconIndex = -1;
    fields->iconPath = LinkText([link, fields](WCHAR* t, int n) {
        return link->GetIconLocation(t, n, &fields->iconIndex);
    });
    fields->showCommand = -1;
    link->GetShowCmd(&fields->showCommand);
    WCHAR itemListPath[MAX_PATH] = L"";
    fields->itemListPath = ItemListPath(link, itemListPath) ? itemListPath : L"";
    return true;
}

bool ReadLinkThroughShellW(const std::wstring& linkPath, WideLinkFields* fields)
{
    return WithShellLink<IShellLinkW>(
        IID_IShellLinkW, [&](IShellLinkW* link) { return LoadWideLink(link, linkPath, fields); });
}

bool HasSurrogatePair(const std::wstring& text)
{
    for (WCHAR unit : text)
        if (IS_HIGH_SURROGATE(unit))
            return true;
    return false;
}

void ExpectWideLink(const std::wstring& linkPath, const std::wstring& target,
                    const std::wstring& description, const std::wstring& icon)
{
    SCOPED_TRACE(Utf8Text(linkPath));
    WideLinkFields fields;
    ASSERT_TRUE(ReadLinkThroughShellW(linkPath, &fields)) << "no link could be read";
    EXPECT_EQ(Utf8Text(target), Utf8Text(fields.itemListPath)) << "the item list";
    // Wine keeps the path beside the item list in the ANSI code page only, best fit and all.
    if (WideText(AnsiText(target)) == target) {
        EXPECT_EQ(Utf8Text(target), Utf8Text(fields.path)) << "the path";
    }
    EXPECT_EQ(Utf8Text(description), Utf8Text(fields.description));
    EXPECT_EQ("", Utf8Text(fields.arguments));
    EXPECT_EQ("", Utf8Text(fields.workingDirectory));
    EXPECT_EQ(Utf8Text(icon), Utf8Text(fields.iconPath));
    EXPECT_EQ(0, fields.iconIndex);
    EXPECT_EQ(SW_SHOWNORMAL, fields.showCommand);

    // lnkinfo and the header are read from a copy whose name any code page can give.
    std::string copy = ScratchFolder("wide-link-copy") + "\\copy.lnk";
    ASSERT_TRUE(CopyFileW(linkPath.c_str(), WideText(copy).c_str(), FALSE));
    EXPECT_EQ(SW_SHOWNORMAL, LinkHeaderShowCommand(copy));
    std::string report = LnkInfoReportUtf8(WideText(copy));
    RemoveTree(copy.substr(0, copy.find_last_of('\\')));
    SKIP_UNLESS(UnixSideAvailable);
    ASSERT_NE("", report) << "lnkinfo gave no report";
    // lnkinfo 20181227 decodes a surrogate pair as another character (D842 DFB7 as U+207B8).
    if (!HasSurrogatePair(description)) {
        EXPECT_EQ(Utf8Text(description), LnkInfoValue(report, "Description")) << report;
    }
    if (!HasSurrogatePair(icon)) {
        EXPECT_EQ(Utf8Text(icon), LnkInfoValue(report, "Icon location")) << report;
    }
    EXPECT_EQ("", LnkInfoValue(report, "Working directory")) << report;
    EXPECT_EQ("", LnkInfoValue(report, "Command line arguments")) << report;
}

// --- Registry values set aside ---------------------------------------------------------------

SavedValue SaveValue(HKEY root, const std::wstring& key, const std::wstring& name)
{
    SavedValue saved = {root, key, name, false, 0, std::vector<BYTE>(4096)};
    DWORD size = (DWORD)saved.data.size();
    saved.present = RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                                 &saved.type, saved.data.data(), &size) == ERROR_SUCCESS;
    saved.data.resize(saved.present ? size : 0);
    return saved;
}

LONG RestoreValue(const SavedValue& saved)
{
    if (saved.present)
        return RegSetKeyValueW(saved.root, saved.key.c_str(), saved.name.c_str(), saved.type,
                               saved.data.data(), (DWORD)saved.data.size());
    LONG deleted = RegDeleteKeyValueW(saved.root, saved.key.c_str(), saved.name.c_str());
    return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
}

// --- Handles ---------------------------------------------------------------------------------

// The system's handle list, as ntdll gives it (information class 16).
struct SystemHandle {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
struct SystemHandleList {
    ULONG count;
    SystemHandle handles[1];
};
typedef LONG(WINAPI* QuerySystemInformationFunction)(ULONG, PVOID, ULONG, PULONG);

// GetProcessHandleCount answers 0 under Wine; the system's handle list counts.
int ProcessHandleCount(HANDLE sameKindAs)
{
    static const ULONG SystemHandleInformation = 16;
    static const LONG InfoLengthMismatch = (LONG)0xC0000004;
    QuerySystemInformationFunction query = (QuerySystemInformationFunction)(void*)GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (!query)
        return -1;
    std::vector<BYTE> buffer(1 << 16);
    ULONG needed = 0;
    LONG status;
    while ((status = query(SystemHandleInformation, buffer.data(), (ULONG)buffer.size(),
                           &needed)) == InfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    const SystemHandleList* list = (const SystemHandleList*)buffer.data();
    const SystemHandle* first = list->handles;
    const SystemHandle* end = list->handles + list->count;
    auto ours = [](const SystemHandle& h) { return h.ownerProcessId == GetCurrentProcessId(); };
    if (!sameKindAs)
        return (int)std::count_if(first, end, ours);
    const SystemHandle* sample = std::find_if(first, end, [&](const SystemHandle& h) {
        return ours(h) && h.value == (USHORT)(UINT_PTR)sameKindAs;
    });
    if (sample == end)
        return -1;
    return (int)std::count_if(first, end, [&](const SystemHandle& h) {
        return ours(h) && h.objectType == sample->objectType;
    });
}

// --- Other code pages ------------------------------------------------------------------------

static const char ManifestStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
    "    <windowsSettings>\n"
    "      <activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">";
static const char ManifestEnd[] = "</activeCodePage>\n"
                                  "    </windowsSettings>\n"
                                  "  </application>\n"
                                  "</assembly>\n";

// Gives exe a manifest that asks for activeCodePage, as a resource editor would.
static bool SetCodePageManifest(const std::wstring& exe, const char* activeCodePage)
{
    std::string manifest = std::string(ManifestStart) + activeCodePage + ManifestEnd;
    HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
    BOOL updated = update && UpdateResourceW(update, (LPCWSTR)RT_MANIFEST, MAKEINTRESOURCEW(1),
                                             MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                             &manifest[0], (DWORD)manifest.size());
    return update && EndUpdateResourceW(update, !updated) && updated;
}

// A copy of this program in folder, or beside it when folder is empty (so that it finds the
// build as the program does), with a manifest asking for activeCodePage unless that is NULL;
// "" when it cannot be made. The 32- and 64-bit runs share the build: a copy takes the first
// name that no other copy holds.
static std::wstring CopyOfThisProgram(const std::wstring& folder, const char* activeCodePage)
{
    WCHAR self[MAX_PATH];
    GetModuleFileNameW(NULL, self, ARRAYSIZE(self));
    std::wstring path = self;
    size_t nameStart = path.find_last_of(L'\\') + 1;
    std::wstring stem = (folder.empty() ? path.substr(0, nameStart) : folder + L"\\") +
                        path.substr(nameStart, path.size() - nameStart - 4) + L"-" +
                        WideText(activeCodePage ? activeCodePage : "copy") + L"-";
    std::wstring copy;
    for (int number = 1; copy.empty() && number < 100; number++) {
        std::wstring name = stem + std::to_wstring(number) + L".exe";
        if (CopyFileW(self, name.c_str(), TRUE))
            copy = name;
    }
    if (copy.empty() || !activeCodePage || SetCodePageManifest(copy, activeCodePage))
        return copy;
    DeleteFileW(copy.c_str());
    return L"";
}

int RunCopyOfThisProgram(const std::wstring& folder, const char* activeCodePage, UINT expected,
                         const char* filter)
{
    std::wstring copy = CopyOfThisProgram(folder, activeCodePage);
    if (copy.empty())
        return -1;
    // The report tells a run of no test, which a filter that matches nothing gives, from a pass.
    CreateDirectoryA("C:\\tests", NULL);
    std::string report = "C:\\tests\\copy-report-" + std::to_string(GetCurrentProcessId()) + ".xml";
    std::wstring commandLine = L"\"" + copy + L"\" --gtest_filter=" + WideText(filter) +
                               L" --gtest_output=xml:" + WideText(report);
    SetEnvironmentVariableA("EXPECT_ANSI_CODE_PAGE", std::to_string(expected).c_str());
    RunningUtility run;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    bool started = CreateProcessW(copy.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL,
                                  &startup, &run.process) != 0;
    SetEnvironmentVariableA("EXPECT_ANSI_CODE_PAGE", NULL);
    DWORD code = started ? WaitForExitCode(&run, 60000) : STILL_ACTIVE;
    CloseUtility(&run);
    DeleteFileW(copy.c_str());
    std::string ran = ReadWholeFile(report);
    DeleteFileA(report.c_str());
    if (code == STILL_ACTIVE || ran.find("<testsuites tests=\"0\"") != std::string::npos ||
        ran.find("<testsuites tests=\"") == std::string::npos)
        return -1;
    return (int)code;
}

struct CodePageRun {
    const char* activeCodePage;
    UINT codePage;
};

void ExpectPassAtCodePages65001And1252(const char* filter)
{
    static const CodePageRun runs[] = {{"UTF-8", CP_UTF8}, {"en-US", 1252}};
    for (const CodePageRun& run : runs)
        EXPECT_EQ(0, RunCopyOfThisProgram(L"", run.activeCodePage, run.codePage, filter))
            << filter << " at code page " << run.codePage;
}

bool RunsAtExpectedCodePage()
{
    // Run directly, a test takes the system's code page, whichever it is.
    const char* expected = getenv("EXPECT_ANSI_CODE_PAGE");
    return !expected || GetACP() == (UINT)atoi(expected);
}

bool KeyExistsW(const std::wstring& keyPath)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}
