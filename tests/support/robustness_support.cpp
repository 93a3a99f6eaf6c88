#include "robustness_support.h"

#include "test_support.h"
#include "wide_support.h"

#include <stdio.h>
#include <tlhelp32.h>

#include <algorithm>
#include <set>

// --- Listings of folder trees ----------------------------------------------------------------

struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    bool operator<(const FileIdentity& other) const
    {
        if (volume != other.volume)
            return volume < other.volume;
        if (indexHigh != other.indexHigh)
            return indexHigh < other.indexHigh;
        return indexLow < other.indexLow;
    }
};

static bool IdentifyFile(const std::string& path, FileIdentity* identity)
{
    HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (known)
        *identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return known;
}

static std::string DescribeEntry(const std::string& path, const WIN32_FIND_DATAA& found)
{
    char head[96];
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A folder's time of last write moves with what it holds; its entries speak for that.
    snprintf(head, sizeof head, "%s attributes %#lx size %lu written %08lx%08lx ",
             isFolder ? "folder" : "file", found.dwFileAttributes, found.nFileSizeLow,
             isFolder ? 0 : found.ftLastWriteTime.dwHighDateTime,
             isFolder ? 0 : found.ftLastWriteTime.dwLowDateTime);
    return head + (isFolder ? "" : ReadWholeFile(path));
}

static void ListInto(const std::string& folder, std::set<FileIdentity>* visited,
                     FolderListing* listing)
{
    FileIdentity identity;
    if (IdentifyFile(folder, &identity) && !visited->insert(identity).second)
        return;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> subfolders;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "\\" + name;
        (*listing)[path] = DescribeEntry(path, found);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            subfolders.push_back(path);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // In name order, so that of two names for one folder the same one is listed every time.
    std::sort(subfolders.begin(), subfolders.end());
    for (const std::string& subfolder : subfolders)
        ListInto(subfolder, visited, listing);
}

FolderListing ListFolderTrees(const std::vector<std::string>& roots)
{
    FolderListing listing;
    std::set<FileIdentity> visited;
    for (const std::string& root : roots)
        ListInto(root, &visited, &listing);
    return listing;
}

std::vector<std::string> ListingChanges(const FolderListing& before, const FolderListing& after)
{
    std::vector<std::string> changes;
    for (const auto& entry : before) {
        auto now = after.find(entry.first);
        if (now == after.end() || now->second != entry.second)
            changes.push_back(entry.first);
    }
    for (const auto& entry : after)
        if (!before.count(entry.first))
            changes.push_back(entry.first);
    return changes;
}

bool IsAtOrBelow(const std::string& path, const std::string& folder)
{
    if (path.size() < folder.size() ||
        CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, path.c_str(), (int)folder.size(),
                       folder.c_str(), (int)folder.size()) != CSTR_EQUAL)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '\\';
}

// --- Files -----------------------------------------------------------------------------------

// Wine's serial of a drive is not steady: C: has read 0x43000000 and then 0 within one test, as
// its mount manager looked at the drives again. A serial of 0 tells no volume apart.
bool SameFile(const std::string& first, const std::string& second)
{
    FileIdentity a, b;
    if (!IdentifyFile(first, &a) || !IdentifyFile(second, &b))
        return false;
    if (a.volume && b.volume && a.volume != b.volume)
        return false;
    return a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

::testing::AssertionResult LinkStarts(const std::string& linkPath, const std::string& target)
{
    LinkFields fields;
    if (!ReadLinkThroughShell(linkPath, &fields))
        return ::testing::AssertionFailure() << "no link at " << linkPath;
    if (fields.path != target)
        return ::testing::AssertionFailure()
               << linkPath << " starts \"" << fields.path << "\", not \"" << target << "\"";
    if (!SameFile(target, fields.iconPath))
        return ::testing::AssertionFailure()
               << linkPath << " takes its icon from \"" << fields.iconPath << "\"";
    return ::testing::AssertionSuccess();
}

// --- Link bytes ------------------------------------------------------------------------------

static const size_t LinkHeaderSize = 0x4C;
static const unsigned HasLinkTargetIdList = 0x1;
// A file or folder item: size, type 0x3?, a pad byte, file size, modification time and
// attributes, the short name, then (at an even offset) an extension block: size, version,
// signature (0xBEEF0004 on Windows, 0 from Wine), creation time, last access time.
static const size_t ShortNameOffset = 14;
static const size_t AccessTimeInExtension = 12;

static unsigned ReadLittleEndian(const std::string& bytes, size_t at, size_t count)
{
    unsigned value = 0;
    for (size_t i = 0; i < count && at + i < bytes.size(); i++)
        value |= (unsigned)(unsigned char)bytes[at + i] << (8 * i);
    return value;
}

// Where a file or folder item's short name ends; npos for another kind of item.
static size_t ItemNameEnd(const std::string& bytes, size_t itemStart, size_t itemEnd)
{
    if (itemEnd - itemStart < ShortNameOffset || (bytes[itemStart + 2] & 0x70) != 0x30)
        return std::string::npos;
    size_t nameEnd = bytes.find('\0', itemStart + ShortNameOffset);
    return nameEnd < itemEnd ? nameEnd : std::string::npos;
}

// Where the item's extension block starts, when it holds the access time; else npos.
static size_t ItemExtension(const std::string& bytes, size_t itemStart, size_t itemEnd)
{
    size_t nameEnd = ItemNameEnd(bytes, itemStart, itemEnd);
    if (nameEnd == std::string::npos)
        return nameEnd;
    size_t extension = nameEnd + 1 + ((nameEnd + 1 - itemStart) & 1);
    if (extension + AccessTimeInExtension + 4 > itemEnd ||
        ReadLittleEndian(bytes, extension, 2) < AccessTimeInExtension + 4)
        return std::string::npos;
    return extension;
}

static void MaskItemAccessTime(std::string* bytes, size_t itemStart, size_t itemEnd)
{
    size_t extension = ItemExtension(*bytes, itemStart, itemEnd);
    if (extension != std::string::npos)
        bytes->replace(extension + AccessTimeInExtension, 4, 4, '\xdd');
}

// The items of the link's item list, as start and end; none when it has no list.
static std::vector<std::pair<size_t, size_t>> LinkItems(const std::string& bytes)
{
    std::vector<std::pair<size_t, size_t>> items;
    if (bytes.size() < LinkHeaderSize + 2 ||
        !(ReadLittleEndian(bytes, 0x14, 4) & HasLinkTargetIdList))
        return items;
    size_t listEnd = LinkHeaderSize + 2 + ReadLittleEndian(bytes, LinkHeaderSize, 2);
    size_t item = LinkHeaderSize + 2;
    while (item + 2 <= listEnd && item + 2 <= bytes.size()) {
        size_t itemSize = ReadLittleEndian(bytes, item, 2);
        if (itemSize < 2 || item + itemSize > listEnd)
            break;
        items.push_back({item, item + itemSize});
        item += itemSize;
    }
    return items;
}

std::string MaskedLinkBytes(const std::string& linkPath)
{
    std::string bytes = ReadWholeFile(linkPath);
    for (const auto& item : LinkItems(bytes))
        MaskItemAccessTime(&bytes, item.first, item.second);
    return bytes;
}

// --- Naming where two links differ -----------------------------------------------------------

// How a part's value is shown: its bytes, or also as a time, or as the text of a counted string.
enum PartKind { PartBytes, PartDosTime, PartUnicodeString, PartAnsiString };

struct LinkPart {
    size_t start;
    size_t size;
    std::string name;
    PartKind kind; // PartDosTime: a FAT date, then a FAT time, as the item list keeps them
};

struct HeaderField {
    size_t start;
    size_t size;
    const char* name;
};

static const HeaderField HeaderFields[] = {
    {0x00, 4, "header size"},  {0x04, 16, "class id"},     {0x14, 4, "link flags"},
    {0x18, 4, "attributes"},   {0x1C, 8, "creation time"}, {0x24, 8, "access time"},
    {0x2C, 8, "write time"},   {0x34, 4, "file size"},     {0x38, 4, "icon index"},
    {0x3C, 4, "show command"}, {0x40, 2, "hot key"},       {0x42, 10, "reserved"},
};

// The counted strings, in the order they follow the link info, each with its flag.
static const struct {
    unsigned flag;
    const char* name;
} LinkStrings[] = {{0x4, "description"},
                   {0x8, "relative path"},
                   {0x10, "working folder"},
                   {0x20, "arguments"},
                   {0x40, "icon location"}};
static const unsigned HasLinkInfo = 0x2;
static const unsigned IsUnicode = 0x80;

static void AddPart(std::vector<LinkPart>* parts, size_t start, size_t size,
                    const std::string& name, PartKind kind = PartBytes)
{
    parts->push_back({start, size, name, kind});
}

// An item's fields where it is a file or folder item; then the whole item, for any other byte.
static void AddItemParts(std::vector<LinkPart>* parts, const std::string& bytes, size_t start,
                         size_t end, int number)
{
    std::string item = "item " + std::to_string(number);
    size_t nameEnd = ItemNameEnd(bytes, start, end);
    if (nameEnd != std::string::npos) {
        size_t nameStart = start + ShortNameOffset;
        item += " (" + bytes.substr(nameStart, nameEnd - nameStart) + ")";
        AddPart(parts, start + 4, 4, item + " file size");
        AddPart(parts, start + 8, 4, item + " modification time", PartDosTime);
        AddPart(parts, start + 12, 2, item + " attributes");
        AddPart(parts, nameStart, nameEnd - nameStart, item + " name");
    }
    size_t extension = ItemExtension(bytes, start, end);
    if (extension != std::string::npos) {
        AddPart(parts, extension + 8, 4, item + " creation time", PartDosTime);
        AddPart(parts, extension + AccessTimeInExtension, 4, item + " access time", PartDosTime);
    }
    AddPart(parts, start, end - start, item);
}

// The parts of a link, as far as its sizes and flags tell; the first that holds a byte names it.
static std::vector<LinkPart> LinkParts(const std::string& bytes)
{
    std::vector<LinkPart> parts;
    for (const HeaderField& field : HeaderFields)
        AddPart(&parts, field.start, field.size, field.name);
    unsigned flags = ReadLittleEndian(bytes, 0x14, 4);
    size_t at = LinkHeaderSize;
    if (flags & HasLinkTargetIdList) {
        size_t listEnd = at + 2 + ReadLittleEndian(bytes, at, 2);
        AddPart(&parts, at, 2, "item list size");
        int number = 0;
        for (const auto& item : LinkItems(bytes))
            AddItemParts(&parts, bytes, item.first, item.second, ++number);
        AddPart(&parts, LinkHeaderSize, listEnd - LinkHeaderSize, "item list");
        at = listEnd;
    }
    if (flags & HasLinkInfo) {
        size_t size = ReadLittleEndian(bytes, at, 4);
        AddPart(&parts, at, size, "link info");
        at += size;
    }
    for (const auto& string : LinkStrings) {
        if (!(flags & string.flag))
            continue;
        size_t size = 2 + ReadLittleEndian(bytes, at, 2) * (flags & IsUnicode ? 2 : 1);
        AddPart(&parts, at, size, string.name,
                flags & IsUnicode ? PartUnicodeString : PartAnsiString);
        at += size;
    }
    for (size_t size; at + 8 <= bytes.size() && (size = ReadLittleEndian(bytes, at, 4)) >= 8;) {
        char name[64];
        snprintf(name, sizeof name, "extra data block 0x%08X", ReadLittleEndian(bytes, at + 4, 4));
        AddPart(&parts, at, size, name);
        at += size;
    }
    AddPart(&parts, at, std::string::npos, "the bytes after the last block");
    return parts;
}

static std::string Hex(const std::string& bytes, size_t start, size_t size)
{
    if (start >= bytes.size())
        return "(none)";
    std::string shown = bytes.substr(start, std::min<size_t>(size, 32));
    std::string text;
    for (char byte : shown) {
        char two[4];
        snprintf(two, sizeof two, "%02x", (unsigned char)byte);
        text += two;
    }
    return size > 32 && start + 32 < bytes.size() ? text + "..." : text;
}

// A counted string's text in UTF-8, quoted, with its count.
static std::string CountedText(const std::string& bytes, const LinkPart& part)
{
    size_t count = ReadLittleEndian(bytes, part.start, 2);
    size_t unit = part.kind == PartUnicodeString ? 2 : 1;
    std::string stored = bytes.substr(std::min(part.start + 2, bytes.size()), count * unit);
    std::wstring text = unit == 1 ? WideText(stored) : std::wstring();
    for (size_t at = 0; unit == 2 && at + 1 < stored.size(); at += 2)
        text += (wchar_t)ReadLittleEndian(stored, at, 2);
    text.erase(std::min(text.find(L'\0'), text.size()));
    return "\"" + Utf8Text(text) + "\" (" + std::to_string(count) + " units)";
}

static std::string FieldValue(const std::string& bytes, const LinkPart& part)
{
    if (part.kind == PartUnicodeString || part.kind == PartAnsiString)
        return CountedText(bytes, part);
    std::string value = Hex(bytes, part.start, part.size);
    if (part.kind != PartDosTime || part.start + 4 > bytes.size())
        return value;
    unsigned date = ReadLittleEndian(bytes, part.start, 2);
    unsigned time = ReadLittleEndian(bytes, part.start + 2, 2);
    char shown[64];
    snprintf(shown, sizeof shown, " (%04u-%02u-%02u %02u:%02u:%02u)", 1980 + (date >> 9),
             (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return value + shown;
}

::testing::AssertionResult SameLinkBytes(const std::string& expected, const std::string& got)
{
    if (expected == got)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at])
        at++;
    for (const LinkPart& part : LinkParts(expected)) {
        if (at < part.start || at - part.start >= part.size)
            continue;
        char where[80];
        snprintf(where, sizeof where, " (bytes from 0x%X; the links are %u and %u bytes)",
                 (unsigned)part.start, (unsigned)expected.size(), (unsigned)got.size());
        return ::testing::AssertionFailure()
               << part.name << where << ": got " << FieldValue(got, part) << ", expected "
               << FieldValue(expected, part);
    }
    return ::testing::AssertionFailure() << "the links differ at byte " << at;
}

// --- Processes -------------------------------------------------------------------------------

int CountProcessesNamed(const char* exeName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, exeName) == 0)
            count++;
    CloseHandle(snapshot);
    return count;
}

// --- The user's shell folder settings --------------------------------------------------------

static const char UserShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string UserShellFolderSetting(const char* name)
{
    char value[MAX_PATH] = "";
    DWORD size = sizeof value - 1;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, UserShellFoldersKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    if (RegQueryValueExA(key, name, NULL, NULL, (BYTE*)value, &size) != ERROR_SUCCESS)
        value[0] = '\0';
    RegCloseKey(key);
    return value;
}

bool SetUserShellFolderSetting(const char* name, const std::string& value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, UserShellFoldersKey, 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    LONG status = RegSetValueExA(key, name, 0, REG_EXPAND_SZ, (const BYTE*)value.c_str(),
                                 (DWORD)value.size() + 1);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// --- Running the utility ---------------------------------------------------------------------

static const char NotInstalledText[] = "Tessavenがインストールされていません。";
static const char ErrorCaption[] = "エラー";

bool OpensWithoutSharing(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

Seen RunAnsweringWhatComes(DWORD* exitCode, const std::string& exeLeftFree)
{
    RunningUtility run;
    *exitCode = STILL_ACTIVE;
    if (!StartUtility(&run))
        return SawNothing;
    HWND window = WaitForProcessDialog(run.process.dwProcessId, 10000);
    Seen seen = SawNothing;
    MessageBoxSeen box;
    if (window && IsShortcutDialog(window)) {
        if (!exeLeftFree.empty()) {
            EXPECT_TRUE(OpensWithoutSharing(exeLeftFree))
                << "the product cannot be updated while the dialog shows";
        }
        PostMessageA(GetDlgItem(window, IDOK), BM_CLICK, 0, 0);
        seen = SawDialog;
    } else if (AnswerMessageBox(window, &box)) {
        // Read in the test's code page; at another than 932 the code page tests read them.
        if (GetACP() == 932) {
            EXPECT_EQ(ErrorCaption, box.caption);
            EXPECT_EQ(NotInstalledText, box.text);
        }
        seen = SawNotInstalled;
    }
    *exitCode = WaitForExitCode(&run, 10000);
    CloseUtility(&run);
    return seen;
}
