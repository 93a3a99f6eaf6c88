// The header's contract as one table: each operation, ANSI and W, with an ordinary input, an
// empty one, a null pointer, a text at its limit and one past it, a text the code page cannot
// name and a lone surrogate, each row's expectation in the header's words. The table runs here
// at code page 932, again under the English locale at 1252 and in a copy at 65001. Each row runs
// on a thread of its own, and a crash on it fails that row alone.
#include "setup_helpers.h"
#include "test_support.h"
#include "wide_support.h"
#include "wide_text.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <string.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

// The import slot through which the helpers, linked into this program, call a platform
// function; a definition here is taken in place of the import library's.
#ifdef _WIN64
#define IMPORT_SLOT(name, argumentBytes) __asm__("__imp_" #name)
#else
#define IMPORT_SLOT(name, argumentBytes) __asm__("__imp__" #name "@" #argumentBytes)
#endif

static const WCHAR ProductKeyW[] = L"Software\\Quilmora\\Tessaven";

// --- What the rows look at --------------------------------------------------------------------

struct Stored {
    bool exists;
    DWORD type;
    std::string bytes;
};

static Stored StoredValue(const std::wstring& keyPath, const WCHAR* name)
{
    Stored value = {false, 0, ""};
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, NULL, &value.type, NULL, &size) == ERROR_SUCCESS) {
        value.bytes.resize(size);
        value.exists = RegQueryValueExW(key, name, NULL, &value.type, (BYTE*)&value.bytes[0],
                                        &size) == ERROR_SUCCESS;
        value.bytes.resize(size);
    }
    RegCloseKey(key);
    return value;
}

static std::string Bytes(const void* data, size_t size)
{
    return std::string((const char*)data, size);
}

// The bytes as a reader of a failure message can take them: printable ASCII as it is, others
// as \xNN.
static std::string Shown(const std::string& bytes)
{
    std::string shown;
    for (unsigned char byte : bytes) {
        char escaped[8];
        if (byte >= 0x20 && byte < 0x7F)
            shown += (char)byte;
        else if (snprintf(escaped, sizeof escaped, "\\x%02X", byte) > 0)
            shown += escaped;
    }
    return shown;
}

// What a row saw: its result and, when it is not what the header says, what was wrong.
static bool Outcome(std::string& got, long result, long expected, bool sideEffectHolds,
                    const std::string& sideEffect)
{
    got = "returned " + std::to_string(result);
    if (!sideEffectHolds)
        got += ", " + sideEffect;
    return result == expected && sideEffectHolds;
}

static std::string Scratch;

static std::wstring ScratchW()
{
    return WideText(Scratch);
}

// The first of the byte sequences that the code page does not define; at 1252, which defines
// every byte, one that converts to U+0081.
static std::string UndefinedBytes()
{
    std::vector<std::string> texts = InvalidAnsiTexts();
    return texts.empty() ? std::string("C:\\a\x81") : texts[0];
}

static bool EveryByteConverts()
{
    return InvalidAnsiTexts().empty();
}

// Size bytes that end where the next page is PAGE_NOACCESS: a read past them faults.
struct PageEnd {
    BYTE* pages;
    BYTE* bytes;
};

static PageEnd BytesBeforeNoAccessPage(const void* data, DWORD size)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    PageEnd end = {};
    end.pages =
        (BYTE*)VirtualAlloc(NULL, 2 * system.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old;
    if (!end.pages ||
        !VirtualProtect(end.pages + system.dwPageSize, system.dwPageSize, PAGE_NOACCESS, &old))
        return end;
    end.bytes = end.pages + system.dwPageSize - size;
    memcpy(end.bytes, data, size);
    return end;
}

// --- Watching the platform calls of the helpers ------------------------------------------------

typedef HRESULT(WINAPI* CreateInstanceFunction)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
typedef LPITEMIDLIST(WINAPI* BrowseFunction)(LPBROWSEINFOW);
typedef HRESULT(WINAPI* GetMallocFunction)(LPMALLOC*);
typedef void(WINAPI* TaskFreeFunction)(LPVOID);

// Every object that CoCreateInstance made while watched, with a reference of ours on each.
static bool WatchObjects;
static std::vector<IUnknown*> ObjectsMade;

static HRESULT WINAPI KeepEveryObject(REFCLSID classId, LPUNKNOWN outer, DWORD context,
                                      REFIID interfaceId, LPVOID* object)
{
    static CreateInstanceFunction create = (CreateInstanceFunction)(void*)GetProcAddress(
        GetModuleHandleA("ole32.dll"), "CoCreateInstance");
    HRESULT created = create(classId, outer, context, interfaceId, object);
    if (WatchObjects && created == S_OK) {
        ObjectsMade.push_back((IUnknown*)*object);
        ObjectsMade.back()->AddRef();
    }
    return created;
}

extern "C" CreateInstanceFunction const CreateInstanceSlot IMPORT_SLOT(CoCreateInstance,
                                                                       20) = KeepEveryObject;

// The folder-browse dialog as a user answers it: the folder BrowseAnswer names, or a cancel
// when it is null. No window is shown.
static const WCHAR* BrowseAnswer;
static int BrowseCalls;
static bool BrowseHadPrompt;
static LPITEMIDLIST BrowseList;

static LPITEMIDLIST WINAPI AnswerBrowse(LPBROWSEINFOW browse)
{
    BrowseCalls++;
    BrowseHadPrompt = browse->lpszTitle != NULL;
    BrowseList = BrowseAnswer ? ILCreateFromPathW(BrowseAnswer) : NULL;
    return BrowseList;
}

extern "C" BrowseFunction const BrowseSlot IMPORT_SLOT(SHBrowseForFolderW, 4) = AnswerBrowse;

// A shell that gives no allocator while NoShellAllocator holds.
static bool NoShellAllocator;

static HRESULT WINAPI MaybeGiveAllocator(LPMALLOC* allocator)
{
    static GetMallocFunction get =
        (GetMallocFunction)(void*)GetProcAddress(GetModuleHandleA("shell32.dll"), "SHGetMalloc");
    if (!NoShellAllocator)
        return get(allocator);
    *allocator = NULL;
    return E_FAIL;
}

extern "C" GetMallocFunction const GetMallocSlot IMPORT_SLOT(SHGetMalloc, 4) = MaybeGiveAllocator;

// The latest block that COM's task allocator freed.
static void* FreedByTaskAllocator;

static void WINAPI NoteTaskFree(LPVOID block)
{
    static TaskFreeFunction free =
        (TaskFreeFunction)(void*)GetProcAddress(GetModuleHandleA("ole32.dll"), "CoTaskMemFree");
    FreedByTaskAllocator = block;
    free(block);
}

extern "C" TaskFreeFunction const TaskFreeSlot IMPORT_SLOT(CoTaskMemFree, 4) = NoteTaskFree;

// --- The rows ---------------------------------------------------------------------------------

enum CodePages { At932 = 1, At1252 = 2, At65001 = 4, AtAny = 7 };

struct Row {
    const char* operation;
    const char* input;
    const char* expected; // the header's words
    int codePages;
    bool (*holds)(std::string& got);
};

static bool NoLink(const std::string& link)
{
    return !FileExists(link);
}

static std::string LinkIn(const char* name)
{
    return Scratch + "\\" + name;
}

static std::wstring LinkInW(const char* name)
{
    return ScratchW() + L"\\" + WideText(name);
}

static const char Target[] = "C:\\x\\Ravok.exe";
static const WCHAR TargetW[] = L"C:\\x\\Ravok.exe";

static bool ModuleFolder(std::wstring* folder)
{
    WCHAR module[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    *folder = module;
    folder->erase(folder->find_last_of(L'\\'));
    return true;
}

// Ends every process this one started; returns how many there were. A launch has created its
// process by the time it returns.
static int EndChildren()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int ended = 0;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID != GetCurrentProcessId())
            continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
        if (process && TerminateProcess(process, 0))
            WaitForSingleObject(process, 5000);
        if (process)
            CloseHandle(process);
        ended++;
    }
    CloseHandle(snapshot);
    return ended;
}

static std::string IdleWindowProgram()
{
    return "\"" + BuildPath("tests\\fixtures\\idlewindow.exe") + "\"";
}

static std::string LogLine()
{
    return ReadWholeFile(Scratch + "\\log.txt");
}

// The log that held "old\r\n" after a line of the text.
static std::string LogOf(const std::string& text)
{
    WriteTextFile(Scratch + "\\log.txt", "old\r\n");
    SetCurrentDirectoryA(Scratch.c_str());
    AppendSetupLog("%s", text.c_str());
    return LogLine();
}

// The log after one line: the first line of the run empties it, a later one follows "old".
static bool LogRow(std::string& got, const std::string& log, const std::string& line)
{
    got = "the log " + Shown(log);
    return log == line || log == "old\r\n" + line;
}

static const Row Rows[] = {
    // WriteProductValue(W)
    {"WriteProductValue", "ordinary", "1, the value stored with its terminator", AtAny,
     [](std::string& got) {
         int result = WriteProductValue(NULL, "Value", REG_SZ, "x", 0);
         Stored stored = StoredValue(ProductKeyW, L"Value");
         return Outcome(got, result, 1, stored.bytes == Bytes(L"x", 4),
                        "stored " + Shown(stored.bytes));
     }},
    {"WriteProductValueW", "ordinary", "1, the value stored with its terminator", AtAny,
     [](std::string& got) {
         int result = WriteProductValueW(NULL, L"Value", REG_SZ, L"x", 0);
         Stored stored = StoredValue(ProductKeyW, L"Value");
         return Outcome(got, result, 1, stored.bytes == Bytes(L"x", 4),
                        "stored " + Shown(stored.bytes));
     }},
    {"WriteProductValue", "empty section", "1, the product key itself", AtAny,
     [](std::string& got) {
         int result = WriteProductValue("", "Value", REG_SZ, "x", 0);
         return Outcome(got, result, 1, StoredValue(ProductKeyW, L"Value").exists,
                        "no value on the product key");
     }},
    {"WriteProductValueW", "empty section", "1, the product key itself", AtAny,
     [](std::string& got) {
         int result = WriteProductValueW(L"", L"Value", REG_SZ, L"x", 0);
         return Outcome(got, result, 1, StoredValue(ProductKeyW, L"Value").exists,
                        "no value on the product key");
     }},
    {"WriteProductValue", "null value name", "1, the key's default value", AtAny,
     [](std::string& got) {
         int result = WriteProductValue(NULL, NULL, REG_SZ, "x", 0);
         return Outcome(got, result, 1, StoredValue(ProductKeyW, NULL).exists,
                        "no default value");
     }},
    {"WriteProductValueW", "null value name", "1, the key's default value", AtAny,
     [](std::string& got) {
         int result = WriteProductValueW(NULL, NULL, REG_SZ, L"x", 0);
         return Outcome(got, result, 1, StoredValue(ProductKeyW, NULL).exists,
                        "no default value");
     }},
    {"WriteProductValueW", "empty value name", "1, the key's default value", AtAny,
     [](std::string& got) {
         int result = WriteProductValueW(NULL, L"", REG_SZ, L"x", 0);
         return Outcome(got, result, 1, StoredValue(ProductKeyW, NULL).exists,
                        "no default value");
     }},
    {"ReadProductValue", "empty value name", "1, the key's default value", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, NULL, REG_SZ, L"d", 0);
         char buffer[MAX_PATH] = "";
         int result = ReadProductValue(NULL, "", buffer);
         return Outcome(got, result, 1, strcmp(buffer, "d") == 0, "read " + Shown(buffer));
     }},
    {"WriteProductValue", "REG_SZ, null data", "0, nothing written", AtAny,
     [](std::string& got) {
         int result = WriteProductValue(NULL, "Value", REG_SZ, NULL, 0);
         return Outcome(got, result, 0, !KeyExistsW(ProductKeyW), "the key was made");
     }},
    {"WriteProductValueW", "REG_SZ, null data", "0, nothing written", AtAny,
     [](std::string& got) {
         int result = WriteProductValueW(NULL, L"Value", REG_SZ, NULL, 0);
         return Outcome(got, result, 0, !KeyExistsW(ProductKeyW), "the key was made");
     }},
    {"WriteProductValue", "REG_DWORD, null data", "0, nothing written", AtAny,
     [](std::string& got) {
         int result = WriteProductValue(NULL, "Value", REG_DWORD, NULL, 4);
         return Outcome(got, result, 0, !KeyExistsW(ProductKeyW), "the key was made");
     }},
    {"WriteProductValueW", "REG_BINARY, null data, size 0", "1, an empty value", AtAny,
     [](std::string& got) {
         int result = WriteProductValueW(NULL, L"Value", REG_BINARY, NULL, 0);
         Stored stored = StoredValue(ProductKeyW, L"Value");
         return Outcome(got, result, 1, stored.exists && stored.bytes.empty(),
                        "stored " + Shown(stored.bytes));
     }},
    {"WriteProductValue", "REG_EXPAND_SZ, 3 bytes before a no-access page",
     "1, exactly those 3 bytes stored converted, no byte past them read", AtAny,
     [](std::string& got) {
         PageEnd end = BytesBeforeNoAccessPage("%TE", 3);
         int result = WriteProductValue(NULL, "Value", REG_EXPAND_SZ, end.bytes, 3);
         VirtualFree(end.pages, 0, MEM_RELEASE);
         Stored stored = StoredValue(ProductKeyW, L"Value");
         return Outcome(got, result, 1, stored.bytes == Bytes(L"%TE", 6),
                        "stored " + Shown(stored.bytes));
     }},
    {"WriteProductValue", "REG_MULTI_SZ, 4 bytes before a no-access page",
     "1, exactly those 4 bytes stored converted, no byte past them read", AtAny,
     [](std::string& got) {
         PageEnd end = BytesBeforeNoAccessPage("a\0b\0", 4);
         int result = WriteProductValue(NULL, "Value", REG_MULTI_SZ, end.bytes, 4);
         VirtualFree(end.pages, 0, MEM_RELEASE);
         Stored stored = StoredValue(ProductKeyW, L"Value");
         return Outcome(got, result, 1, stored.bytes == Bytes(L"a\0b\0", 8),
                        "stored " + Shown(stored.bytes));
     }},
    {"WriteProductValue", "REG_BINARY, 3 bytes before a no-access page",
     "1, exactly those 3 bytes stored", AtAny,
     [](std::string& got) {
         PageEnd end = BytesBeforeNoAccessPage("\1\2\3", 3);
         int result = WriteProductValue(NULL, "Value", REG_BINARY, end.bytes, 3);
         VirtualFree(end.pages, 0, MEM_RELEASE);
         Stored stored = StoredValue(ProductKeyW, L"Value");
         return Outcome(got, result, 1, stored.bytes == "\1\2\3", "stored " + Shown(stored.bytes));
     }},
    {"WriteProductValue", "key path of 255 bytes", "1, the key made", AtAny,
     [](std::string& got) {
         std::string section(228, 's');
         int result = WriteProductValue(section.c_str(), "Value", REG_SZ, "x", 0);
         return Outcome(got, result, 1,
                        KeyExistsW(std::wstring(ProductKeyW) + L"\\" + WideText(section)),
                        "no key");
     }},
    {"WriteProductValue", "key path of 256 bytes", "0, nothing written", AtAny,
     [](std::string& got) {
         std::string section(229, 's');
         int result = WriteProductValue(section.c_str(), "Value", REG_SZ, "x", 0);
         return Outcome(got, result, 0, !KeyExistsW(ProductKeyW), "the key was made");
     }},
    {"WriteProductValueW", "key path of 256 units", "0, nothing written", AtAny,
     [](std::string& got) {
         std::wstring section(229, L's');
         int result = WriteProductValueW(section.c_str(), L"Value", REG_SZ, L"x", 0);
         return Outcome(got, result, 0, !KeyExistsW(ProductKeyW), "the key was made");
     }},
    {"WriteProductValue", "value name of bytes the code page does not define",
     "0, nothing written (1252: every byte converts, 1)", AtAny,
     [](std::string& got) {
         std::string name = UndefinedBytes();
         int result = WriteProductValue(NULL, name.c_str(), REG_SZ, "x", 0);
         return Outcome(got, result, EveryByteConverts() ? 1 : 0,
                        EveryByteConverts() ? StoredValue(ProductKeyW, L"C:\\a\x81").exists
                                            : !KeyExistsW(ProductKeyW),
                        "the key as the code page's bytes would not have it");
     }},
    {"WriteProductValueW", "section and text no code page but UTF-8 names",
     "1, stored as given", AtAny,
     [](std::string& got) {
         int result = WriteProductValueW(L"김철수", L"Value", REG_SZ, L"𠮷田", 0);
         Stored stored = StoredValue(std::wstring(ProductKeyW) + L"\\김철수", L"Value");
         return Outcome(got, result, 1, stored.bytes == Bytes(L"𠮷田", 8),
                        "stored " + Shown(stored.bytes));
     }},
    {"WriteProductValueW", "lone surrogate in name and text", "1, stored as given", AtAny,
     [](std::string& got) {
         int result = WriteProductValueW(NULL, L"v\xD800", REG_SZ, L"x\xD800", 0);
         Stored stored = StoredValue(ProductKeyW, L"v\xD800");
         return Outcome(got, result, 1, stored.bytes == Bytes(L"x\xD800", 6),
                        "stored " + Shown(stored.bytes));
     }},
    {"WriteProductValue", "value name of 16,384 units",
     "1, the key; the registry sets no such value", AtAny,
     [](std::string& got) {
         std::string name(16384, 'n');
         int result = WriteProductValue(NULL, name.c_str(), REG_SZ, "x", 0);
         return Outcome(got, result, 1,
                        KeyExistsW(ProductKeyW) &&
                            !StoredValue(ProductKeyW, WideText(name).c_str()).exists,
                        "a value was set, or no key");
     }},

    // ReadProductValue(W)
    {"ReadProductValue", "ordinary", "1, the value's bytes in buffer, nothing added", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"abc", 0);
         char buffer[MAX_PATH + 8];
         memset(buffer, 0xdd, sizeof buffer);
         int result = ReadProductValue(NULL, "Value", buffer);
         return Outcome(got, result, 1, Bytes(buffer, 5) == std::string("abc\0\xdd", 5),
                        "buffer " + Shown(Bytes(buffer, 5)));
     }},
    {"ReadProductValueW", "ordinary", "1, the value's bytes as stored, nothing added", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"ab", 0);
         WCHAR buffer[MAX_PATH];
         memset(buffer, 0xdd, sizeof buffer);
         int result = ReadProductValueW(NULL, L"Value", buffer);
         return Outcome(got, result, 1, Bytes(buffer, 8) == Bytes(L"ab\0\xdddd", 8),
                        "buffer " + Shown(Bytes(buffer, 8)));
     }},
    {"ReadProductValueW", "a value of 520 bytes", "1", AtAny,
     [](std::string& got) {
         std::string value(520, 'v');
         WriteProductValueW(NULL, L"Value", REG_BINARY, value.data(), 520);
         WCHAR buffer[MAX_PATH + 8];
         memset(buffer, 0xdd, sizeof buffer);
         int result = ReadProductValueW(NULL, L"Value", buffer);
         return Outcome(got, result, 1, Bytes(buffer, 522) == value + "\xdd\xdd",
                        "another buffer");
     }},
    {"ReadProductValue", "value name of bytes the code page does not define",
     "0, buffer untouched (1252: every byte converts, the value read)", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, WideText(UndefinedBytes()).c_str(), REG_SZ, L"x", 0);
         char buffer[MAX_PATH];
         memset(buffer, 0xdd, sizeof buffer);
         int result = ReadProductValue(NULL, UndefinedBytes().c_str(), buffer);
         return Outcome(got, result, EveryByteConverts() ? 1 : 0,
                        (buffer[0] == 'x') == EveryByteConverts(), "buffer " + Shown(Bytes(buffer, 2)));
     }},
    {"ReadProductValue", "null buffer", "0", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"abc", 0);
         return Outcome(got, ReadProductValue(NULL, "Value", NULL), 0, true, "");
     }},
    {"ReadProductValueW", "null buffer", "0", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"abc", 0);
         return Outcome(got, ReadProductValueW(NULL, L"Value", NULL), 0, true, "");
     }},
    {"ReadProductValueW", "empty section, null value name",
     "1, the product key's default value", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, NULL, REG_SZ, L"d", 0);
         WCHAR buffer[MAX_PATH] = L"";
         int result = ReadProductValueW(L"", NULL, buffer);
         return Outcome(got, result, 1, wcscmp(buffer, L"d") == 0, "another value");
     }},
    {"ReadProductValue", "a value of 260 bytes", "1", AtAny,
     [](std::string& got) {
         std::string value(260, 'v');
         WriteProductValue(NULL, "Value", REG_BINARY, value.data(), 260);
         char buffer[MAX_PATH + 8];
         memset(buffer, 0xdd, sizeof buffer);
         int result = ReadProductValue(NULL, "Value", buffer);
         return Outcome(got, result, 1, Bytes(buffer, 261) == value + "\xdd", "another buffer");
     }},
    {"ReadProductValue", "a value of 261 bytes", "0, buffer untouched", AtAny,
     [](std::string& got) {
         std::string value(261, 'v');
         WriteProductValue(NULL, "Value", REG_BINARY, value.data(), 261);
         char buffer[MAX_PATH + 8];
         memset(buffer, 0xdd, sizeof buffer);
         int result = ReadProductValue(NULL, "Value", buffer);
         return Outcome(got, result, 0, buffer[0] == (char)0xdd, "buffer written");
     }},
    {"ReadProductValueW", "a value of 521 bytes", "0, buffer untouched", AtAny,
     [](std::string& got) {
         std::string value(521, 'v');
         WriteProductValueW(NULL, L"Value", REG_BINARY, value.data(), 521);
         WCHAR buffer[MAX_PATH + 8];
         memset(buffer, 0xdd, sizeof buffer);
         int result = ReadProductValueW(NULL, L"Value", buffer);
         return Outcome(got, result, 0, buffer[0] == 0xdddd, "buffer written");
     }},
    {"ReadProductValue", "a string with a lone surrogate",
     "0, buffer untouched: no code page names it", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"x\xD800", 0);
         char buffer[MAX_PATH];
         memset(buffer, 0xdd, sizeof buffer);
         int result = ReadProductValue(NULL, "Value", buffer);
         return Outcome(got, result, 0, buffer[0] == (char)0xdd, "buffer written");
     }},
    {"ReadProductValue", "value name of 16,384 units", "0, no such value", AtAny,
     [](std::string& got) {
         std::string name(16384, 'n');
         WriteProductValue(NULL, name.c_str(), REG_SZ, "x", 0);
         char buffer[MAX_PATH];
         return Outcome(got, ReadProductValue(NULL, name.c_str(), buffer), 0, true, "");
     }},

    // DeleteProductValue(W)
    {"DeleteProductValue", "ordinary", "1, the value deleted", AtAny,
     [](std::string& got) {
         WriteProductValueW(L"Sub", L"Value", REG_SZ, L"x", 0);
         int result = DeleteProductValue("Sub", "Value");
         return Outcome(got, result, 1,
                        !StoredValue(std::wstring(ProductKeyW) + L"\\Sub", L"Value").exists,
                        "the value stayed");
     }},
    {"DeleteProductValueW", "empty section", "1, the product key's value deleted", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"x", 0);
         int result = DeleteProductValueW(L"", L"Value");
         return Outcome(got, result, 1, !StoredValue(ProductKeyW, L"Value").exists,
                        "the value stayed");
     }},
    {"DeleteProductValue", "a missing key", "0, nothing changed", AtAny,
     [](std::string& got) { return Outcome(got, DeleteProductValue("Missing", "Value"), 0, true, ""); }},
    {"DeleteProductValueW", "key path of 256 units", "0, nothing changed", AtAny,
     [](std::string& got) {
         std::wstring section(229, L's');
         return Outcome(got, DeleteProductValueW(section.c_str(), L"Value"), 0, true, "");
     }},
    {"DeleteProductValue", "section of bytes the code page does not define",
     "0, nothing changed (1252: every byte converts, the key is missing, 0)", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"x", 0);
         int result = DeleteProductValue(UndefinedBytes().c_str(), "Value");
         return Outcome(got, result, 0, StoredValue(ProductKeyW, L"Value").exists,
                        "the product key's value went");
     }},
    {"DeleteProductValue", "null value name", "1, the default value deleted", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, NULL, REG_SZ, L"d", 0);
         int result = DeleteProductValue(NULL, NULL);
         return Outcome(got, result, 1, !StoredValue(ProductKeyW, NULL).exists,
                        "the default value stayed");
     }},
    {"DeleteProductValueW", "lone surrogate in the name", "1, the value deleted", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"v\xD800", REG_SZ, L"x", 0);
         int result = DeleteProductValueW(NULL, L"v\xD800");
         return Outcome(got, result, 1, !StoredValue(ProductKeyW, L"v\xD800").exists,
                        "the value stayed");
     }},
    {"DeleteProductValue", "value name of 16,384 units", "1, the key opened", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"x", 0);
         std::string name(16384, 'n');
         return Outcome(got, DeleteProductValue(NULL, name.c_str()), 1,
                        StoredValue(ProductKeyW, L"Value").exists, "another value went");
     }},

    // DeleteProductKey(W)
    {"DeleteProductKey", "ordinary section", "ERROR_SUCCESS (0), the key deleted", AtAny,
     [](std::string& got) {
         WriteProductValueW(L"Sub", L"Value", REG_SZ, L"x", 0);
         LONG result = DeleteProductKey("Sub");
         return Outcome(got, result, ERROR_SUCCESS,
                        !KeyExistsW(std::wstring(ProductKeyW) + L"\\Sub"), "the key stayed");
     }},
    {"DeleteProductKey", "empty section", "ERROR_INVALID_PARAMETER, nothing changed", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"x", 0);
         LONG result = DeleteProductKey("");
         return Outcome(got, result, ERROR_INVALID_PARAMETER,
                        StoredValue(ProductKeyW, L"Value").exists, "the product key went");
     }},
    {"DeleteProductKeyW", "empty section", "ERROR_INVALID_PARAMETER, nothing changed", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"x", 0);
         LONG result = DeleteProductKeyW(L"");
         return Outcome(got, result, ERROR_INVALID_PARAMETER,
                        StoredValue(ProductKeyW, L"Value").exists, "the product key went");
     }},
    {"DeleteProductKeyW", "null section", "ERROR_SUCCESS (0), the product key deleted", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"x", 0);
         LONG result = DeleteProductKeyW(NULL);
         return Outcome(got, result, ERROR_SUCCESS, !KeyExistsW(ProductKeyW), "the key stayed");
     }},
    {"DeleteProductKey", "key path of 256 bytes", "ERROR_BUFFER_OVERFLOW, nothing changed",
     AtAny,
     [](std::string& got) {
         std::string section(229, 's');
         return Outcome(got, DeleteProductKey(section.c_str()), ERROR_BUFFER_OVERFLOW, true, "");
     }},
    {"DeleteProductKey", "section of bytes the code page does not define",
     "ERROR_NO_UNICODE_TRANSLATION (1252: every byte converts, the key is missing)", AtAny,
     [](std::string& got) {
         WriteProductValueW(NULL, L"Value", REG_SZ, L"x", 0);
         LONG result = DeleteProductKey(UndefinedBytes().c_str());
         return Outcome(got, result,
                        EveryByteConverts() ? ERROR_FILE_NOT_FOUND : ERROR_NO_UNICODE_TRANSLATION,
                        KeyExistsW(ProductKeyW), "the product key went");
     }},

    // WriteShellLink(W)
    {"WriteShellLink", "ordinary", "1, the link saved", AtAny,
     [](std::string& got) {
         std::string link = LinkIn("a.lnk");
         int result = WriteShellLink(link.c_str(), Target, "d", Target);
         return Outcome(got, result, 1, FileExists(link), "no file");
     }},
    {"WriteShellLinkW", "ordinary, every object it made watched",
     "1, the link saved; every object it made released", AtAny,
     [](std::string& got) {
         ObjectsMade.clear();
         WatchObjects = true;
         int result = WriteShellLinkW(LinkInW("w.lnk").c_str(), TargetW, L"d", TargetW);
         WatchObjects = false;
         std::string left;
         for (IUnknown* object : ObjectsMade) {
             ULONG references = object->Release();
             if (references)
                 left += " " + std::to_string(references);
         }
         return Outcome(got, result, 1, ObjectsMade.size() >= 2 && left.empty(),
                        std::to_string(ObjectsMade.size()) + " objects made, references left:" +
                            left);
     }},
    {"WriteShellLinkW", "null description", "0, no file written", AtAny,
     [](std::string& got) {
         std::wstring link = LinkInW("nd.lnk");
         int result = WriteShellLinkW(link.c_str(), TargetW, NULL, TargetW);
         return Outcome(got, result, 0, !WideFileExists(link), "a file");
     }},
    {"WriteShellLink", "null icon", "0, no file written", AtAny,
     [](std::string& got) {
         std::string link = LinkIn("ni.lnk");
         int result = WriteShellLink(link.c_str(), Target, "d", NULL);
         return Outcome(got, result, 0, NoLink(link), "a file");
     }},
    {"WriteShellLinkW", "null link path", "0, no file written", AtAny,
     [](std::string& got) {
         return Outcome(got, WriteShellLinkW(NULL, TargetW, L"d", TargetW), 0, true, "");
     }},
    {"WriteShellLink", "null link path", "0, no file written", AtAny,
     [](std::string& got) {
         return Outcome(got, WriteShellLink(NULL, Target, "d", Target), 0, true, "");
     }},
    {"WriteShellLinkW", "null target", "0, no file written", AtAny,
     [](std::string& got) {
         std::wstring link = LinkInW("t.lnk");
         int result = WriteShellLinkW(link.c_str(), NULL, L"d", TargetW);
         return Outcome(got, result, 0, !WideFileExists(link), "a file");
     }},
    {"WriteShellLink", "null target", "0, no file written", AtAny,
     [](std::string& got) {
         std::string link = LinkIn("t.lnk");
         int result = WriteShellLink(link.c_str(), NULL, "d", Target);
         return Outcome(got, result, 0, NoLink(link), "a file");
     }},
    {"WriteShellLinkW", "empty target", "0, no file written", AtAny,
     [](std::string& got) {
         std::wstring link = LinkInW("e.lnk");
         int result = WriteShellLinkW(link.c_str(), L"", L"d", TargetW);
         return Outcome(got, result, 0, !WideFileExists(link), "a file");
     }},
    {"WriteShellLink", "empty target", "0, no file written", AtAny,
     [](std::string& got) {
         std::string link = LinkIn("e.lnk");
         int result = WriteShellLink(link.c_str(), "", "d", Target);
         return Outcome(got, result, 0, NoLink(link), "a file");
     }},
    {"WriteShellLink", "relative target, in the folder that holds it",
     "0, no file written: refused, not made full", AtAny,
     [](std::string& got) {
         std::string link = LinkIn("r.lnk");
         WriteTextFile(Scratch + "\\Ravok.exe", "");
         SetCurrentDirectoryA(Scratch.c_str());
         int result = WriteShellLink(link.c_str(), "Ravok.exe", "d", Target);
         return Outcome(got, result, 0, NoLink(link), "a file");
     }},
    {"WriteShellLinkW", "target on a drive without a separator (C:x.exe)", "0, no file written",
     AtAny,
     [](std::string& got) {
         std::wstring link = LinkInW("c.lnk");
         int result = WriteShellLinkW(link.c_str(), L"C:x.exe", L"d", TargetW);
         return Outcome(got, result, 0, !WideFileExists(link), "a file");
     }},
    {"WriteShellLinkW", "target on a share", "1, the link saved", AtAny,
     [](std::string& got) {
         std::wstring link = LinkInW("s.lnk");
         int result = WriteShellLinkW(link.c_str(), L"\\\\server\\share\\Ravok.exe", L"d",
                                      TargetW);
         return Outcome(got, result, 1, WideFileExists(link), "no file");
     }},
    {"WriteShellLinkW", "empty description and icon", "1, the link saved, neither set", AtAny,
     [](std::string& got) {
         std::wstring link = LinkInW("n.lnk");
         int result = WriteShellLinkW(link.c_str(), TargetW, L"", L"");
         WideLinkFields fields = {};
         bool read = ReadLinkThroughShellW(link, &fields);
         return Outcome(got, result, 1,
                        read && fields.description.empty() && fields.iconPath.empty(),
                        "description " + Utf8Text(fields.description) + ", icon " +
                            Utf8Text(fields.iconPath));
     }},
    {"WriteShellLinkW", "link path of 259 units", "1, the link saved", AtAny,
     [](std::string& got) {
         std::wstring link = ScratchW() + L"\\";
         link += std::wstring(259 - link.size() - 4, L'a') + L".lnk";
         int result = WriteShellLinkW(link.c_str(), TargetW, L"d", TargetW);
         return Outcome(got, result, 1, WideFileExists(link), "no file");
     }},
    {"WriteShellLinkW", "link path of 260 units", "0, no file written", AtAny,
     [](std::string& got) {
         std::wstring link = ScratchW() + L"\\";
         link += std::wstring(260 - link.size() - 4, L'a') + L".lnk";
         int result = WriteShellLinkW(link.c_str(), TargetW, L"d", TargetW);
         return Outcome(got, result, 0, WideFolderEntries(ScratchW()).empty(), "a file");
     }},
    {"WriteShellLink", "description of 1023 bytes", "1, the link saved", AtAny,
     [](std::string& got) {
         std::string link = LinkIn("d.lnk");
         std::string description(1023, 'd');
         int result = WriteShellLink(link.c_str(), Target, description.c_str(), Target);
         return Outcome(got, result, 1, FileExists(link), "no file");
     }},
    {"WriteShellLink", "description of 1024 bytes", "0, no file written", AtAny,
     [](std::string& got) {
         std::string link = LinkIn("d.lnk");
         std::string description(1024, 'd');
         int result = WriteShellLink(link.c_str(), Target, description.c_str(), Target);
         return Outcome(got, result, 0, NoLink(link), "a file");
     }},
    {"WriteShellLink", "target of bytes the code page does not define",
     "0, no file written (1252: every byte converts, 1)", AtAny,
     [](std::string& got) {
         std::string link = LinkIn("u.lnk");
         std::string target = UndefinedBytes();
         int result = WriteShellLink(link.c_str(), target.c_str(), "d", Target);
         return Outcome(got, result, EveryByteConverts() ? 1 : 0,
                        FileExists(link) == EveryByteConverts(), "a file, or none");
     }},
    {"WriteShellLinkW", "missing target the code page cannot name",
     "0, no file left: no short path", At932 | At1252,
     [](std::string& got) {
         std::wstring link = LinkInW("m.lnk");
         int result = WriteShellLinkW(link.c_str(), L"C:\\missing\\김철수.exe", L"d", TargetW);
         return Outcome(got, result, 0, !WideFileExists(link), "a file");
     }},
    {"WriteShellLinkW", "existing target the code page cannot name",
     "1, the link names it or its short path", At932 | At1252,
     [](std::string& got) {
         std::wstring folder = ScratchW() + L"\\김철수";
         std::wstring target = folder + L"\\Ravok.exe";
         CreateDirectoryW(folder.c_str(), NULL);
         CloseHandle(CreateFileW(target.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL));
         std::wstring link = LinkInW("k.lnk");
         int result = WriteShellLinkW(link.c_str(), target.c_str(), L"d", target.c_str());
         WideLinkFields fields = {};
         WCHAR full[MAX_PATH] = L"";
         bool read = ReadLinkThroughShellW(link, &fields) &&
                     GetLongPathNameW(fields.path.c_str(), full, MAX_PATH) > 0;
         return Outcome(got, result, 1, read && target == full,
                        "the link names " + Utf8Text(fields.path));
     }},
    {"WriteShellLinkW", "missing target the code page names", "1, the link saved", AtAny,
     [](std::string& got) {
         std::wstring link = LinkInW("p.lnk");
         int result = WriteShellLinkW(link.c_str(), L"C:\\missing\\Ravok.exe", L"d", TargetW);
         return Outcome(got, result, 1, WideFileExists(link), "no file");
     }},
    {"WriteShellLinkW", "lone surrogate in the description", "1, the link saved", AtAny,
     [](std::string& got) {
         std::wstring link = LinkInW("l.lnk");
         int result = WriteShellLinkW(link.c_str(), TargetW, L"d\xD800", TargetW);
         return Outcome(got, result, 1, WideFileExists(link), "no file");
     }},

    // MakeFolderPath(W)
    {"MakeFolderPath", "ordinary", "every level made", AtAny,
     [](std::string& got) {
         MakeFolderPath((Scratch + "\\a/b").c_str());
         return Outcome(got, 0, 0, FolderExists(Scratch + "\\a\\b"), "no folder a\\b");
     }},
    {"MakeFolderPath", "null", "nothing done", AtAny,
     [](std::string& got) {
         MakeFolderPath(NULL);
         return Outcome(got, 0, 0, true, "");
     }},
    {"MakeFolderPathW", "null", "nothing done", AtAny,
     [](std::string& got) {
         MakeFolderPathW(NULL);
         return Outcome(got, 0, 0, true, "");
     }},
    {"MakeFolderPathW", "empty", "nothing created", AtAny,
     [](std::string& got) {
         SetCurrentDirectoryW(ScratchW().c_str());
         MakeFolderPathW(L"");
         return Outcome(got, 0, 0, WideFolderEntries(ScratchW()).empty(), "a folder made");
     }},
    {"MakeFolderPathW", "path of 259 units", "every level made", AtAny,
     [](std::string& got) {
         std::wstring path = ScratchW() + L"\\" + std::wstring(120, L'a') + L"\\";
         path += std::wstring(259 - path.size(), L'b');
         MakeFolderPathW(path.c_str());
         return Outcome(got, 0, 0, GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES,
                        "no last folder");
     }},
    {"MakeFolderPath", "path of 260 bytes", "nothing created", AtAny,
     [](std::string& got) {
         std::string path = Scratch + "\\" + std::string(120, 'a') + "\\";
         path += std::string(260 - path.size(), 'b');
         MakeFolderPath(path.c_str());
         return Outcome(got, 0, 0, FolderEntries(Scratch).empty(), "a folder made");
     }},
    {"MakeFolderPath", "bytes the code page does not define",
     "nothing created (1252: every byte converts, made)", AtAny,
     [](std::string& got) {
         MakeFolderPath((Scratch + "\\" + UndefinedBytes().substr(3)).c_str());
         return Outcome(got, 0, 0, FolderEntries(Scratch).empty() != EveryByteConverts(),
                        "a folder made, or none");
     }},
    {"MakeFolderPathW", "a name no code page but UTF-8 names", "every level made", AtAny,
     [](std::string& got) {
         std::wstring path = ScratchW() + L"\\김철수\\𠮷田";
         MakeFolderPathW(path.c_str());
         return Outcome(got, 0, 0, GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES,
                        "no last folder");
     }},

    // ModuleRelativePath(W)
    {"ModuleRelativePathW", "ordinary", "the executable's folder, '\\' and fileName", AtAny,
     [](std::string& got) {
         std::wstring folder;
         std::wstring result = ModuleRelativePathW(L"a.txt");
         got = "gave " + Utf8Text(result);
         return ModuleFolder(&folder) && result == folder + L"\\a.txt";
     }},
    {"ModuleRelativePath", "empty", "the executable's folder and '\\'", AtAny,
     [](std::string& got) {
         std::wstring folder;
         std::string result = ModuleRelativePath("");
         got = "gave " + Shown(result);
         return ModuleFolder(&folder) && WideText(result) == folder + L"\\";
     }},
    {"ModuleRelativePath", "null", "the empty string", AtAny,
     [](std::string& got) {
         std::string result = ModuleRelativePath(NULL);
         got = "gave " + Shown(result);
         return result.empty();
     }},
    {"ModuleRelativePathW", "null", "the empty string", AtAny,
     [](std::string& got) {
         std::wstring result = ModuleRelativePathW(NULL);
         got = "gave " + Utf8Text(result);
         return result.empty();
     }},
    {"ModuleRelativePathW", "a result of 259 units", "the whole path", AtAny,
     [](std::string& got) {
         std::wstring folder;
         ModuleFolder(&folder);
         std::wstring name(259 - folder.size() - 1, L'n');
         std::wstring result = ModuleRelativePathW(name.c_str());
         got = "gave " + std::to_string(result.size()) + " units";
         return result == folder + L"\\" + name;
     }},
    {"ModuleRelativePath", "a result of 259 bytes", "the whole path", AtAny,
     [](std::string& got) {
         std::wstring folder;
         ModuleFolder(&folder);
         std::string name(259 - AnsiText(folder).size() - 1, 'n');
         std::string result = ModuleRelativePath(name.c_str());
         got = "gave " + std::to_string(result.size()) + " bytes";
         return result == AnsiText(folder) + "\\" + name;
     }},
    {"ModuleRelativePath", "a result of 260 bytes", "the empty string", AtAny,
     [](std::string& got) {
         std::wstring folder;
         ModuleFolder(&folder);
         std::string name(260 - AnsiText(folder).size() - 1, 'n');
         std::string result = ModuleRelativePath(name.c_str());
         got = "gave " + std::to_string(result.size()) + " bytes";
         return result.empty();
     }},
    {"ModuleRelativePathW", "a result of 260 units", "the empty string", AtAny,
     [](std::string& got) {
         std::wstring folder;
         ModuleFolder(&folder);
         std::wstring name(260 - folder.size() - 1, L'n');
         std::wstring result = ModuleRelativePathW(name.c_str());
         got = "gave " + std::to_string(result.size()) + " units";
         return result.empty();
     }},
    {"ModuleRelativePath", "bytes the code page does not define",
     "the empty string (1252: every byte converts, the path)", AtAny,
     [](std::string& got) {
         std::string result = ModuleRelativePath(UndefinedBytes().c_str());
         got = "gave " + Shown(result);
         return result.empty() != EveryByteConverts();
     }},
    {"ModuleRelativePathW", "lone surrogate", "the folder, '\\' and the unit as given", AtAny,
     [](std::string& got) {
         std::wstring folder;
         std::wstring result = ModuleRelativePathW(L"\xD800");
         got = "gave " + std::to_string(result.size()) + " units";
         return ModuleFolder(&folder) && result == folder + L"\\\xD800";
     }},

    // LaunchAndWaitIdle(W)
    {"LaunchAndWaitIdleW", "ordinary", "commandLine started, and running on", AtAny,
     [](std::string& got) {
         LaunchAndWaitIdleW(WideText(IdleWindowProgram() + " an argument").c_str());
         int started = EndChildren();
         return Outcome(got, 0, 0, started == 1, std::to_string(started) + " processes started");
     }},
    {"LaunchAndWaitIdle", "bytes the code page does not define",
     "nothing started (1252: every byte converts, started)", AtAny,
     [](std::string& got) {
         // The undefined bytes as an argument: the command line does not convert.
         LaunchAndWaitIdle((IdleWindowProgram() + " " + UndefinedBytes()).c_str());
         int started = EndChildren();
         return Outcome(got, 0, 0, started == (EveryByteConverts() ? 1 : 0),
                        std::to_string(started) + " processes started");
     }},
    {"LaunchAndWaitIdle", "null", "nothing started", AtAny,
     [](std::string& got) {
         LaunchAndWaitIdle(NULL);
         return Outcome(got, 0, 0, EndChildren() == 0, "a process started");
     }},
    {"LaunchAndWaitIdleW", "null", "nothing started", AtAny,
     [](std::string& got) {
         LaunchAndWaitIdleW(NULL);
         return Outcome(got, 0, 0, EndChildren() == 0, "a process started");
     }},
    {"LaunchAndWaitIdleW", "empty", "nothing started", AtAny,
     [](std::string& got) {
         LaunchAndWaitIdleW(L"");
         return Outcome(got, 0, 0, EndChildren() == 0, "a process started");
     }},

    // FreeShellMemory
    {"FreeShellMemory", "null", "nothing freed", AtAny,
     [](std::string& got) {
         FreeShellMemory(NULL);
         return Outcome(got, 0, 0, true, "");
     }},

    // PickFolder(W), answered without a window
    {"PickFolderW", "a folder confirmed", "1, its path with its terminator in chosenPath", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         std::wstring folder = ScratchW();
         BrowseAnswer = folder.c_str();
         WCHAR chosen[MAX_PATH] = L"";
         int result = PickFolderW(NULL, chosen, L"prompt");
         CoUninitialize();
         return Outcome(got, result, 1, folder == chosen, "chose " + Utf8Text(chosen));
     }},
    {"PickFolder", "cancelled", "0, chosenPath untouched", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         BrowseAnswer = NULL;
         char chosen[MAX_PATH] = "untouched";
         int result = PickFolder(NULL, chosen, "prompt");
         CoUninitialize();
         return Outcome(got, result, 0, strcmp(chosen, "untouched") == 0, "chosen written");
     }},
    {"PickFolder", "null chosenPath", "0, no dialog shown", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         std::wstring folder = ScratchW();
         BrowseAnswer = folder.c_str();
         BrowseCalls = 0;
         int result = PickFolder(NULL, NULL, "prompt");
         CoUninitialize();
         return Outcome(got, result, 0, BrowseCalls == 0, "a dialog shown");
     }},
    {"PickFolderW", "null chosenPath", "0, no dialog shown", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         std::wstring folder = ScratchW();
         BrowseAnswer = folder.c_str();
         BrowseCalls = 0;
         int result = PickFolderW(NULL, NULL, L"prompt");
         CoUninitialize();
         return Outcome(got, result, 0, BrowseCalls == 0, "a dialog shown");
     }},
    {"PickFolderW", "lone surrogate in the prompt", "1, the dialog shown with it", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         std::wstring folder = ScratchW();
         BrowseAnswer = folder.c_str();
         BrowseCalls = 0;
         WCHAR chosen[MAX_PATH] = L"";
         int result = PickFolderW(NULL, chosen, L"p\xD800");
         CoUninitialize();
         return Outcome(got, result, 1, BrowseCalls == 1 && BrowseHadPrompt, "no dialog");
     }},
    {"PickFolder", "null prompt, a folder confirmed", "1, no prompt above the tree", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         std::wstring folder = ScratchW();
         BrowseAnswer = folder.c_str();
         char chosen[MAX_PATH] = "";
         int result = PickFolder(NULL, chosen, NULL);
         CoUninitialize();
         return Outcome(got, result, 1, !BrowseHadPrompt && Scratch == chosen,
                        "a prompt, or chose " + Shown(chosen));
     }},
    {"PickFolder", "prompt of bytes the code page does not define",
     "0, no dialog shown (1252: every byte converts, 1)", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         std::wstring folder = ScratchW();
         BrowseAnswer = folder.c_str();
         BrowseCalls = 0;
         char chosen[MAX_PATH] = "";
         int result = PickFolder(NULL, chosen, UndefinedBytes().c_str());
         CoUninitialize();
         return Outcome(got, result, EveryByteConverts() ? 1 : 0,
                        (BrowseCalls == 1) == EveryByteConverts(), "a dialog, or none");
     }},
    {"PickFolderW", "a folder confirmed, the shell gives no allocator",
     "1; the item list freed by COM's task allocator", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         std::wstring folder = ScratchW();
         BrowseAnswer = folder.c_str();
         FreedByTaskAllocator = NULL;
         NoShellAllocator = true;
         WCHAR chosen[MAX_PATH] = L"";
         int result = PickFolderW(NULL, chosen, L"prompt");
         NoShellAllocator = false;
         CoUninitialize();
         return Outcome(got, result, 1, BrowseList && FreedByTaskAllocator == BrowseList,
                        "the item list not freed");
     }},
    {"PickFolder", "a folder no code page but UTF-8 names",
     "1, chosenPath untouched (65001: its path)", AtAny,
     [](std::string& got) {
         CoInitialize(NULL);
         std::wstring folder = ScratchW() + L"\\김철수";
         CreateDirectoryW(folder.c_str(), NULL);
         BrowseAnswer = folder.c_str();
         char chosen[MAX_PATH] = "untouched";
         int result = PickFolder(NULL, chosen, "prompt");
         CoUninitialize();
         bool named = GetACP() == CP_UTF8;
         return Outcome(got, result, 1,
                        named ? WideFromUtf8(chosen) == folder : strcmp(chosen, "untouched") == 0,
                        "chose " + Shown(chosen));
     }},

    // AppendSetupLog
    {"AppendSetupLog", "null format", "nothing done, not even the first line's emptying", AtAny,
     [](std::string& got) {
         WriteTextFile(Scratch + "\\log.txt", "old\r\n");
         SetCurrentDirectoryA(Scratch.c_str());
         const char* none = NULL;
         AppendSetupLog(none);
         got = "the log " + Shown(LogLine());
         return LogLine() == "old\r\n";
     }},
    {"AppendSetupLog", "ordinary", "the line, then \"\\r\\n\"", AtAny,
     [](std::string& got) { return LogRow(got, LogOf("a b"), "a b\r\n"); }},
    {"AppendSetupLog", "empty format", "\"\\r\\n\" alone", AtAny,
     [](std::string& got) { return LogRow(got, LogOf(""), "\r\n"); }},
    {"AppendSetupLog", "bytes the code page does not define", "written byte for byte", AtAny,
     [](std::string& got) {
         return LogRow(got, LogOf(UndefinedBytes() + "x"), UndefinedBytes() + "x\r\n");
     }},
    {"AppendSetupLog", "509 bytes", "the whole text, then \"\\r\\n\"", AtAny,
     [](std::string& got) {
         std::string text(509, 't');
         return LogRow(got, LogOf(text), text + "\r\n");
     }},
    {"AppendSetupLog", "510 bytes", "cut at 509 bytes, then \"\\r\\n\"", AtAny,
     [](std::string& got) {
         std::string text(510, 't');
         return LogRow(got, LogOf(text), text.substr(0, 509) + "\r\n");
     }},
    {"AppendSetupLog", "a double-byte character across the cut", "cut before it (932)", At932,
     [](std::string& got) {
         std::string text = std::string(508, 't') + "表";
         return LogRow(got, LogOf(text), std::string(508, 't') + "\r\n");
     }},
    {"AppendSetupLog", "a three-byte UTF-8 sequence across the cut", "cut before it (65001)",
     At65001,
     [](std::string& got) {
         std::string text = std::string(507, 't') + "\xE2\x82\xAC";
         return LogRow(got, LogOf(text), std::string(507, 't') + "\r\n");
     }},
    {"AppendSetupLog", "a two-byte UTF-8 sequence ending at the cut", "kept whole (65001)",
     At65001,
     [](std::string& got) {
         std::string text = std::string(507, 't') + "\xC3\xA9" + "t";
         return LogRow(got, LogOf(text), std::string(507, 't') + "\xC3\xA9\r\n");
     }},
    {"AppendSetupLog", "a byte of 1252 at the cut", "cut at 509 bytes (1252)", At1252,
     [](std::string& got) {
         std::string text = std::string(508, 't') + "\xE9\xE9";
         return LogRow(got, LogOf(text), std::string(508, 't') + "\xE9\r\n");
     }},
    {"AppendSetupLog", "%lld of 2 to the power 40", "1099511627776", AtAny,
     [](std::string& got) {
         WriteTextFile(Scratch + "\\log.txt", "");
         SetCurrentDirectoryA(Scratch.c_str());
         AppendSetupLog("%lld %llu", 1LL << 40, 1ULL << 63);
         got = "the log " + Shown(LogLine());
         return LogLine() == "1099511627776 9223372036854775808\r\n" ||
                LogLine() == "old\r\n1099511627776 9223372036854775808\r\n";
     }},

    // FormatByteSize
    {"FormatByteSize", "ordinary", "\"1.50KB\", 6", AtAny,
     [](std::string& got) {
         char text[16];
         int result = FormatByteSize(text, 1536);
         return Outcome(got, result, 6, strcmp(text, "1.50KB") == 0, "text " + Shown(text));
     }},
    {"FormatByteSize", "null sizeText", "0, nothing written", AtAny,
     [](std::string& got) { return Outcome(got, FormatByteSize(NULL, 1536), 0, true, ""); }},
    {"FormatByteSize", "-2147483648", "\"-2147483648byte\", 15", AtAny,
     [](std::string& got) {
         char text[16];
         int result = FormatByteSize(text, -2147483648LL);
         return Outcome(got, result, 15, strcmp(text, "-2147483648byte") == 0,
                        "text " + Shown(text));
     }},
    {"FormatByteSize", "-2147483649", "scaled with a minus sign, \"-2.00GB\"", AtAny,
     [](std::string& got) {
         char text[16];
         int result = FormatByteSize(text, -2147483649LL);
         return Outcome(got, result, 7, strcmp(text, "-2.00GB") == 0, "text " + Shown(text));
     }},
};

// --- Running a row under a guard ----------------------------------------------------------------

static DWORD GuardedThread;
static LPTOP_LEVEL_EXCEPTION_FILTER EarlierFilter;

// An exception that nothing handles on the row's thread ends that thread alone, with the
// exception's code.
static LONG WINAPI EndGuardedRow(EXCEPTION_POINTERS* exception)
{
    if (GetCurrentThreadId() == GuardedThread)
        ExitThread(exception->ExceptionRecord->ExceptionCode);
    return EarlierFilter ? EarlierFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

struct RowRun {
    const Row* row;
    std::string got;
};

static DWORD WINAPI RunRow(void* parameter)
{
    RowRun* run = (RowRun*)parameter;
    return run->row->holds(run->got) ? 1 : 0;
}

static int CodePageBit()
{
    switch (GetACP()) {
    case 932:
        return At932;
    case 1252:
        return At1252;
    case CP_UTF8:
        return At65001;
    }
    return 0;
}

// The row's verdict: "" when it held, else what came instead.
static std::string RunGuarded(const Row& row)
{
    Scratch = ScratchFolder("contract");
    RemoveBrandKey();
    RowRun run = {&row, ""};
    HANDLE thread = CreateThread(NULL, 0, RunRow, &run, CREATE_SUSPENDED, &GuardedThread);
    if (!thread)
        return "no thread for the row";
    ResumeThread(thread);
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0)
        GetExitCodeThread(thread, &code);
    else
        TerminateThread(thread, code);
    CloseHandle(thread);
    GuardedThread = 0;
    RemoveBrandKey();
    SetCurrentDirectoryA("C:\\");
    RemoveWideTree(WideText(Scratch));
    char crash[64];
    if (code == STILL_ACTIVE)
        return "still running after 30 s";
    if (code > 1 &&
        snprintf(crash, sizeof crash, "crashed with exception 0x%08lX", (unsigned long)code) > 0)
        return crash;
    return code == 1 ? "" : run.got;
}

TEST(Contract, EveryRowKeepsTheHeadersWords)
{
    EarlierFilter = SetUnhandledExceptionFilter(EndGuardedRow);
    int ran = 0;
    for (const Row& row : Rows) {
        if (!(row.codePages & CodePageBit()))
            continue;
        ran++;
        std::string verdict = RunGuarded(row);
        EXPECT_EQ("", verdict) << row.operation << " (" << row.input << "), code page " << GetACP()
                               << ": expected " << row.expected << ", got " << verdict;
    }
    SetUnhandledExceptionFilter(EarlierFilter);
    EXPECT_NE(0, ran) << "no row runs at code page " << GetACP();
}

TEST(Contract, JoinWideWithNoRoomWritesNothing)
{
    WCHAR buffer[2] = {L'u', L'u'};
    EXPECT_EQ(0, SetupHelpers_JoinWide(buffer, 0, L"x", nullptr));
    EXPECT_EQ(L'u', buffer[0]) << "a unit was written into a buffer of none";
    EXPECT_EQ(1, SetupHelpers_JoinWide(buffer, 2, L"x", nullptr));
    EXPECT_EQ(std::wstring(L"x"), std::wstring(buffer));
}

TEST(ContractCodePages, TableHoldsAtCodePage65001)
{
    EXPECT_EQ(0, RunCopyOfThisProgram(L"", "UTF-8", CP_UTF8, "Contract.*"))
        << "the table in a copy at code page 65001";
}

// --- The product identity's code page -----------------------------------------------------------

struct IdentityCase {
    const char* probe;
    bool namesCodePage;
};

// A Shift-JIS brand and title: a program that names code page 932 gets the same key at every
// code page; one that names none gets its bytes read in the process's code page, as before.
TEST(ProductIdentity, KeyIsNamedInTheIdentitysCodePage)
{
    static const IdentityCase cases[] = {
        {"identity_probe.exe", true},
        {"identity_probe_acp.exe", false},
    };
    for (const IdentityCase& c : cases) {
        std::wstring brand = c.namesCodePage ? L"クイルモラ" : WideText("クイルモラ");
        std::wstring title = c.namesCodePage ? L"テッサベン" : WideText("テッサベン");
        std::wstring key = L"Software\\" + brand + L"\\" + title;
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + brand).c_str());
        RunningUtility run;
        ASSERT_TRUE(
            StartProgram(&run, BuildPath((std::string("tests\\probes\\") + c.probe).c_str())))
            << c.probe;
        EXPECT_EQ(0u, WaitForExitCode(&run, 10000)) << c.probe << ": a write was refused";
        EXPECT_EQ(Bytes(L"w", 4), StoredValue(key, L"Wide").bytes)
            << c.probe << " at code page " << GetACP() << ", key " << Utf8Text(key);
        EXPECT_EQ(Bytes(L"a", 4), StoredValue(key, L"Ansi").bytes)
            << c.probe << " at code page " << GetACP() << ", key " << Utf8Text(key);
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + brand).c_str());
    }
}
