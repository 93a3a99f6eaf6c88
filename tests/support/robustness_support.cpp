#include "robustness_support.h"

#include "test_support.h"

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

static void MaskItemAccessTime(std::string* bytes, size_t itemStart, size_t itemEnd)
{
    if (itemEnd - itemStart < ShortNameOffset || ((*bytes)[itemStart + 2] & 0x70) != 0x30)
        return;
    size_t nameEnd = bytes->find('\0', itemStart + ShortNameOffset);
    if (nameEnd == std::string::npos || nameEnd >= itemEnd)
        return;
    size_t extension = nameEnd + 1 + ((nameEnd + 1 - itemStart) & 1);
    size_t accessTime = extension + AccessTimeInExtension;
    if (accessTime + 4 > itemEnd ||
        ReadLittleEndian(*bytes, extension, 2) < AccessTimeInExtension + 4)
        return;
    bytes->replace(accessTime, 4, 4, '\xdd');
}

std::string MaskedLinkBytes(const std::string& linkPath)
{
    std::string bytes = ReadWholeFile(linkPath);
    if (bytes.size() < LinkHeaderSize + 2)
        return bytes;
    if (!(ReadLittleEndian(bytes, 0x14, 4) & HasLinkTargetIdList))
        return bytes;
    size_t listEnd = LinkHeaderSize + 2 + ReadLittleEndian(bytes, LinkHeaderSize, 2);
    size_t item = LinkHeaderSize + 2;
    while (item + 2 <= listEnd && item + 2 <= bytes.size()) {
        size_t itemSize = ReadLittleEndian(bytes, item, 2);
        if (itemSize < 2 || item + itemSize > listEnd)
            break;
        MaskItemAccessTime(&bytes, item, item + itemSize);
        item += itemSize;
    }
    return bytes;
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
