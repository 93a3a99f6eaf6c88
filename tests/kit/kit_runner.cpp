// Runs every test program of the unpacked kit, each with a time limit and in a job of its own,
// and writes one JUnit report. The user's state that the tests change (the product's key, the
// shell folder keys, the product's links) is set aside first, with a journal of what went where
// written before anything changes, and is the user's again after the last program, after Ctrl+C
// or a closed console, or at the next run when a run was ended by force.
//   run-tests.cmd [SECONDS | --restore]
// The kit: <kit>\run-tests.cmd, <kit>\tests\kit_runner.exe, <kit>\tests\*_test.exe, and the
// results in <kit>\results. Exit code 0 when nothing failed and something passed, 1 when a test
// failed or none passed, 2 when the run was refused and nothing was changed.
#include <windows.h>

#include <errno.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <tlhelp32.h>
#include <wchar.h>

static const DWORD DefaultTimeLimitSeconds = 300;
// A day: more is no time limit at all, and the milliseconds must fit a DWORD.
static const DWORD LongestTimeLimitSeconds = 24 * 60 * 60;
// The tests make their scratch folders here and remove them one by one.
static const WCHAR ScratchRoot[] = L"C:\\tests";
static const WCHAR SavedKey[] = L"Software\\RavokShortcut-kit";
// One run at a time on the machine: the tests share C:\tests and the user's keys.
static const WCHAR LockName[] = L"Global\\RavokShortcut-test-kit";
// The longest path inside the kit (tools/windows-kit refuses longer ones); with it every path of
// the kit fits MAX_PATH, which the test programs' buffers hold.
static const size_t LongestInKit = 60;

// The keys the tests change. The tests' own go between programs, so that each starts without
// them; the shell folders are the user's between programs too.
struct UserKey {
    const WCHAR* path;
    bool keptBetweenPrograms;
};
static const UserKey UserKeys[] = {
    {L"Software\\Quilmora", false},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", true},
    {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", true},
    // Wine's settings, where a test sets a DLL search order; on Windows it is not there.
    {L"Software\\Wine", true},
};

// Programs the platform starts on a test's behalf, which may still run when it ends.
struct PlatformHelper {
    const WCHAR* exeName;
    const WCHAR* what;
};
static const PlatformHelper PlatformHelpers[] = {
    {L"winemenubuilder.exe", L"Wine's menu builder, which Wine starts when a link is saved"},
    {L"conhost.exe", L"the Windows console host of a console program"},
    {L"WerFault.exe", L"Windows Error Reporting, started when a program crashes"},
};

// The kit's folders; the one the test programs run from is the kit's own or its short name,
// which the ANSI code page can write.
static WCHAR KitFolder[MAX_PATH];
static WCHAR ProgramsFolder[MAX_PATH];
static WCHAR ResultsFolder[MAX_PATH];
static WCHAR SavedFolder[MAX_PATH];
static WCHAR Journal[MAX_PATH];
// The user's link places as they were before any test ran, and where their links wait.
static WCHAR DesktopLink[MAX_PATH];
static WCHAR BrandMenuFolder[MAX_PATH];
// The merged report.
static HANDLE Report = INVALID_HANDLE_VALUE;
static int Passed, Failed, Skipped;
// Ctrl+C or a closed console: the program running is ended, the user's state given back.
static CRITICAL_SECTION JobLock;
static HANDLE CurrentJob;
static volatile LONG Stopping;
static HANDLE GivenBack;

// --- Output ----------------------------------------------------------------------------------

static void WriteBytes(HANDLE file, const char* bytes, DWORD size)
{
    DWORD written;
    WriteFile(file, bytes, size, &written, NULL);
}

// To the console as UTF-16; redirected, in the console's code page (the OEM one without a
// console), as the console programs of Windows write.
static void SayText(const WCHAR* text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode, written;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text, (DWORD)wcslen(text), &written, NULL);
        return;
    }
    UINT codePage = GetConsoleOutputCP();
    char bytes[4096];
    int length = WideCharToMultiByte(codePage ? codePage : GetOEMCP(), 0, text, -1, bytes,
                                     sizeof bytes, NULL, NULL);
    if (length > 1)
        WriteBytes(out, bytes, (DWORD)length - 1);
}

static void Say(const WCHAR* format, ...)
{
    WCHAR line[1024];
    va_list arguments;
    va_start(arguments, format);
    int length = vswprintf(line, ARRAYSIZE(line), format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    SayText(line);
}

static bool Compose(WCHAR* buffer, size_t units, const WCHAR* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = vswprintf(buffer, units, format, arguments);
    va_end(arguments);
    return length >= 0 && (size_t)length < units;
}

// UTF-8 bytes (a test's text may come in the ANSI code page) as UTF-16.
static void Widen(const char* text, int length, WCHAR* wide, int units)
{
    int made = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, wide, units - 1);
    if (made <= 0)
        made = MultiByteToWideChar(CP_ACP, 0, text, length, wide, units - 1);
    wide[made > 0 ? made : 0] = L'\0';
}

// Text for an XML attribute: markup characters and controls as character references.
static void WriteEscaped(const char* text, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        char entity[8] = "";
        if (c == '&')
            strcpy(entity, "&amp;");
        else if (c == '<')
            strcpy(entity, "&lt;");
        else if (c == '>')
            strcpy(entity, "&gt;");
        else if (c == '"')
            strcpy(entity, "&quot;");
        else if (c == '\n' || c == '\r' || c == '\t')
            snprintf(entity, sizeof entity, "&#%u;", c);
        if (entity[0])
            WriteBytes(Report, entity, (DWORD)strlen(entity));
        else if (c >= 0x20)
            WriteBytes(Report, text + i, 1);
    }
}

// --- Files -----------------------------------------------------------------------------------

static bool Exists(const WCHAR* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

static bool DeleteTree(const WCHAR* path)
{
    if (!Exists(path))
        return true;
    WCHAR from[MAX_PATH + 1] = L""; // ends in two zeros
    if (!Compose(from, MAX_PATH, L"%ls", path))
        return false;
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from;
    operation.fFlags = FOF_NO_UI;
    return SHFileOperationW(&operation) == 0 && !Exists(path);
}

// A file, or a folder with all it holds, copied byte for byte to a place that is free.
static bool CopyTree(const WCHAR* from, const WCHAR* to)
{
    DWORD attributes = GetFileAttributesW(from);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return CopyFileW(from, to, TRUE) != 0;
    WCHAR pattern[MAX_PATH], fromEntry[MAX_PATH], toEntry[MAX_PATH];
    if (!CreateDirectoryW(to, NULL) || !Compose(pattern, MAX_PATH, L"%ls\\*", from))
        return false;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    bool copied = search != INVALID_HANDLE_VALUE;
    while (copied) {
        if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L".."))
            copied = Compose(fromEntry, MAX_PATH, L"%ls\\%ls", from, found.cFileName) &&
                     Compose(toEntry, MAX_PATH, L"%ls\\%ls", to, found.cFileName) &&
                     CopyTree(fromEntry, toEntry);
        if (!FindNextFileW(search, &found))
            break;
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    return copied && GetLastError() == ERROR_NO_MORE_FILES;
}

// The file's bytes and a zero after them, from the process heap; NULL when it cannot be read.
static char* ReadAll(const WCHAR* path, DWORD* size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    char* bytes = NULL;
    DWORD length = GetFileSize(file, NULL);
    if (length != INVALID_FILE_SIZE && length < 64 * 1024 * 1024)
        bytes = (char*)HeapAlloc(GetProcessHeap(), 0, length + 2);
    if (bytes && (!ReadFile(file, bytes, length, size, NULL) || *size != length)) {
        HeapFree(GetProcessHeap(), 0, bytes);
        bytes = NULL;
    }
    CloseHandle(file);
    if (bytes)
        bytes[length] = bytes[length + 1] = '\0';
    return bytes;
}

// --- The journal of what is set aside -------------------------------------------------------
// A UTF-16 text, a line per thing set aside, each on the disk before that thing changes:
//   key<TAB>HKCU\<the user's key><TAB>HKCU\<where its copy is>
//   file<TAB><the user's file or folder><TAB><where its copy is, or "-": there was none>
//   scratch<TAB>C:\tests
// Giving back walks it from the top; it goes once all is back.

static const WCHAR JournalHead[] =
    L"\xFEFF"
    L"What a run of the RavokShortcut test kit set aside before its tests changed "
    L"it.\r\nrun-tests.cmd --restore, or the next run, gives it all back; do not remove these "
    L"copies.\r\n";

static HANDLE JournalFile = INVALID_HANDLE_VALUE;

static bool Note(const WCHAR* format, ...)
{
    WCHAR line[3 * MAX_PATH + 32];
    va_list arguments;
    va_start(arguments, format);
    int length = vswprintf(line, ARRAYSIZE(line), format, arguments);
    va_end(arguments);
    DWORD size = (DWORD)length * sizeof(WCHAR), written;
    return length >= 0 && length < (int)ARRAYSIZE(line) &&
           WriteFile(JournalFile, line, size, &written, NULL) && written == size &&
           FlushFileBuffers(JournalFile);
}

static bool OpenJournal()
{
    JournalFile = CreateFileW(Journal, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    return JournalFile != INVALID_HANDLE_VALUE && Note(L"%ls", JournalHead);
}

static void CloseJournal()
{
    if (JournalFile != INVALID_HANDLE_VALUE)
        CloseHandle(JournalFile);
    JournalFile = INVALID_HANDLE_VALUE;
}

static bool RemoveKey(const WCHAR* path)
{
    LONG removed = RegDeleteTreeW(HKEY_CURRENT_USER, path);
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

// Removes the values of target that source does not hold.
static bool PruneValues(HKEY source, HKEY target)
{
    WCHAR name[16384]; // the longest value name and its zero
    for (DWORD i = 0;;) {
        DWORD units = ARRAYSIZE(name);
        LONG found = RegEnumValueW(target, i, name, &units, NULL, NULL, NULL, NULL);
        if (found == ERROR_NO_MORE_ITEMS)
            return true;
        if (found != ERROR_SUCCESS)
            return false;
        if (RegQueryValueExW(source, name, NULL, NULL, NULL, NULL) == ERROR_SUCCESS)
            i++;
        else if (RegDeleteValueW(target, name) != ERROR_SUCCESS)
            return false;
    }
}

// Removes from target, at every depth, the values and keys that source does not hold; the keys
// both hold stay.
static bool PruneKey(HKEY source, HKEY target)
{
    if (!PruneValues(source, target))
        return false;
    WCHAR name[256]; // the longest key name and its zero
    for (DWORD i = 0;;) {
        DWORD units = ARRAYSIZE(name);
        LONG found = RegEnumKeyExW(target, i, name, &units, NULL, NULL, NULL, NULL);
        if (found == ERROR_NO_MORE_ITEMS)
            return true;
        if (found != ERROR_SUCCESS)
            return false;
        HKEY from, to;
        if (RegOpenKeyExW(source, name, 0, KEY_READ, &from) != ERROR_SUCCESS) {
            if (RegDeleteTreeW(target, name) != ERROR_SUCCESS)
                return false;
            continue;
        }
        bool pruned = RegOpenKeyExW(target, name, 0, KEY_ALL_ACCESS, &to) == ERROR_SUCCESS;
        if (pruned) {
            pruned = PruneKey(from, to);
            RegCloseKey(to);
        }
        RegCloseKey(from);
        if (!pruned)
            return false;
        i++;
    }
}

// Makes HKCU\to hold what HKCU\from holds, in place: what from does not hold goes, the rest is
// written over; a missing from leaves to removed. Wine's own processes write below Software\Wine
// at any time, and one that finds the key gone makes it anew as a volatile key, which takes no
// copy of stable keys: the keys both hold are never removed.
static bool ReplaceKey(const WCHAR* from, const WCHAR* to)
{
    HKEY source;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, from, 0, KEY_READ, &source) != ERROR_SUCCESS)
        return RemoveKey(to);
    HKEY target;
    bool copied = false;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, to, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &target, NULL) ==
        ERROR_SUCCESS) {
        copied = PruneKey(source, target) && RegCopyTreeW(source, NULL, target) == ERROR_SUCCESS;
        RegCloseKey(target);
    }
    RegCloseKey(source);
    return copied;
}

static bool KeyExists(const WCHAR* path)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

static bool CopyKeyPath(WCHAR* path, size_t units, const WCHAR* key)
{
    return Compose(path, units, L"%ls\\%ls", SavedKey, key);
}

// The copy of one of the user's keys, and its line.
static bool SetKeyAside(const WCHAR* key)
{
    WCHAR copy[MAX_PATH];
    return CopyKeyPath(copy, ARRAYSIZE(copy), key) && ReplaceKey(key, copy) &&
           Note(L"key\tHKCU\\%ls\tHKCU\\%ls\r\n", key, copy);
}

// The copy of the user's file or folder at path, and its line; the original stays.
static bool SetFileAside(const WCHAR* path, const WCHAR* name)
{
    WCHAR copy[MAX_PATH];
    if (!Exists(path))
        return Note(L"file\t%ls\t-\r\n", path);
    return Compose(copy, ARRAYSIZE(copy), L"%ls\\%ls", SavedFolder, name) && CopyTree(path, copy) &&
           Note(L"file\t%ls\t%ls\r\n", path, copy);
}

static bool LinkPlaces()
{
    WCHAR desktop[MAX_PATH], programs[MAX_PATH];
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_DESKTOPDIRECTORY, NULL, 0, desktop)) ||
        FAILED(SHGetFolderPathW(NULL, CSIDL_PROGRAMS, NULL, 0, programs)))
        return false;
    return Compose(DesktopLink, MAX_PATH, L"%ls\\Tessaven.lnk", desktop) &&
           Compose(BrandMenuFolder, MAX_PATH, L"%ls\\Quilmora", programs);
}

// One line of the journal given back; false when it could not be.
static bool GiveBack(WCHAR* line)
{
    WCHAR* kind = line;
    WCHAR* original = wcschr(line, L'\t');
    if (!original)
        return *line == L'\0';
    *original++ = L'\0';
    WCHAR* copy = wcschr(original, L'\t');
    if (copy)
        *copy++ = L'\0';
    if (wcscmp(kind, L"scratch") == 0) {
        Say(L"  removed the tests' %ls\n", original);
        return DeleteTree(original);
    }
    if (!copy)
        return false;
    if (wcscmp(kind, L"key") == 0 && wcsncmp(original, L"HKCU\\", 5) == 0 &&
        wcsncmp(copy, L"HKCU\\", 5) == 0) {
        Say(L"  gave back %ls\n", original);
        return ReplaceKey(copy + 5, original + 5);
    }
    if (wcscmp(kind, L"file") != 0 || !DeleteTree(original))
        return false;
    if (wcscmp(copy, L"-") == 0) {
        Say(L"  removed the tests' %ls (there was none before)\n", original);
        return true;
    }
    Say(L"  gave back %ls\n", original);
    return CopyTree(copy, original);
}

// Gives back all that the journal names, then removes the copies and the journal; true when
// nothing is left to give back.
static bool GiveAllBack()
{
    DWORD size;
    char* bytes = ReadAll(Journal, &size);
    if (!bytes) {
        // No journal: nothing was changed yet; a copy left is of nothing changed.
        return (!Exists(SavedFolder) || DeleteTree(SavedFolder)) && RemoveKey(SavedKey);
    }
    bool whole = true;
    for (WCHAR* line = (WCHAR*)bytes; *line;) {
        WCHAR* end = line + wcscspn(line, L"\r\n");
        WCHAR* next = end + wcsspn(end, L"\r\n");
        *end = L'\0';
        if (wcschr(line, L'\t'))
            whole = GiveBack(line) && whole;
        line = next;
    }
    HeapFree(GetProcessHeap(), 0, bytes);
    whole = whole && RemoveKey(SavedKey) && DeleteFileW(Journal) && DeleteTree(SavedFolder);
    if (!whole) {
        Say(L"the user's state could not all be given back: what is still set aside is named in "
            L"%ls\n",
            Journal);
    }
    return whole;
}

// Sets the user's state aside, every copy on the disk before the tests change the original.
static bool SetUserStateAside()
{
    if (!LinkPlaces()) {
        Say(L"the desktop or the Start menu cannot be found\n");
        return false;
    }
    if (!CreateDirectoryW(SavedFolder, NULL) || !OpenJournal()) {
        Say(L"%ls cannot be made\n", Journal);
        return false;
    }
    for (int i = 0; i < (int)ARRAYSIZE(UserKeys); i++)
        if (!SetKeyAside(UserKeys[i].path)) {
            Say(L"HKCU\\%ls cannot be set aside\n", UserKeys[i].path);
            return false;
        }
    if (!SetFileAside(DesktopLink, L"Tessaven.lnk") ||
        !SetFileAside(BrandMenuFolder, L"Quilmora") || !Note(L"scratch\t%ls\r\n", ScratchRoot)) {
        Say(L"the user's Tessaven links cannot be set aside\n");
        return false;
    }
    return true;
}

// Under Wine, saving a link starts winemenubuilder, which writes menu entries and desktop files
// of the Unix side, outside the state the runner gives back: it is off while the tests run.
static bool KeepWineMenusOut()
{
    if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        return true;
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, NULL, 0,
                        KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    bool set = RegSetValueExW(key, L"winemenubuilder.exe", 0, REG_SZ, (const BYTE*)L"",
                              sizeof(WCHAR)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

// Before each program: no scratch folder, no product links, none of the tests' keys, the
// user's shell folders.
static bool ClearForNextProgram()
{
    bool whole = DeleteTree(ScratchRoot) && DeleteTree(DesktopLink) && DeleteTree(BrandMenuFolder);
    WCHAR copy[MAX_PATH];
    for (int i = 0; i < (int)ARRAYSIZE(UserKeys); i++) {
        if (UserKeys[i].keptBetweenPrograms)
            whole = CopyKeyPath(copy, ARRAYSIZE(copy), UserKeys[i].path) &&
                    ReplaceKey(copy, UserKeys[i].path) && whole;
        else
            whole = RemoveKey(UserKeys[i].path) && whole;
    }
    return KeepWineMenusOut() && whole;
}

// --- One test program ------------------------------------------------------------------------

// The first line after GoogleTest's file and line, its entities read back.
static void SayReason(const char* message)
{
    const char* end = message + strcspn(message, "\"");
    const char* reason = strstr(message, "&#x0A;");
    if (reason && reason < end) {
        message = reason + 6;
        const char* next = strstr(message, "&#x0A;");
        if (next && next < end)
            end = next;
    }
    static const char* const entities[][2] = {
        {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    char line[512];
    size_t length = 0;
    while (message < end && length < sizeof line - 1) {
        size_t i = 0;
        while (i < ARRAYSIZE(entities) && strncmp(message, entities[i][0], strlen(entities[i][0])))
            i++;
        if (i < ARRAYSIZE(entities)) {
            line[length++] = entities[i][1][0];
            message += strlen(entities[i][0]);
        } else {
            line[length++] = *message++;
        }
    }
    WCHAR wide[512];
    Widen(line, (int)length, wide, ARRAYSIZE(wide));
    Say(L"%ls\n", wide);
}

// Within a testcase element: whether it holds the tag, and the tag's message attribute.
static const char* FindWithin(const char* from, const char* end, const char* tag)
{
    const char* found = strstr(from, tag);
    return found && found < end ? found : NULL;
}

static void CountTestCases(const char* xml, const WCHAR* name)
{
    for (const char* at = strstr(xml, "<testcase "); at;) {
        const char* next = strstr(at + 1, "<testcase ");
        const char* end = next ? next : at + strlen(at);
        if (FindWithin(at, end, "<failure")) {
            Failed++;
        } else if (FindWithin(at, end, "<skipped") || FindWithin(at, end, "result=\"skipped\"")) {
            Skipped++;
            const char* message = FindWithin(at, end, "<skipped message=\"");
            const char* test = strstr(at, "name=\"");
            if (message && test && test < end) {
                test += strlen("name=\"");
                WCHAR testName[256];
                Widen(test, (int)strcspn(test, "\""), testName, ARRAYSIZE(testName));
                Say(L"  skipped %ls.%ls: ", name, testName);
                SayReason(message + strlen("<skipped message=\""));
            }
        } else {
            Passed++;
        }
        at = next;
    }
}

// The program's suites, inner part of its <testsuites> element, into the merged report.
static bool MergeSuites(const char* xml)
{
    const char* open = strstr(xml, "<testsuites");
    const char* close = strstr(xml, "</testsuites>");
    if (!open || !close || !(open = strchr(open, '>')) || open > close)
        return false;
    open++;
    WriteBytes(Report, open, (DWORD)(close - open));
    return true;
}

static void WriteEscapedWide(const WCHAR* text)
{
    char utf8[4 * MAX_PATH];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    if (length > 1)
        WriteEscaped(utf8, (size_t)length - 1);
}

// A failure the program's own report cannot hold: it did not end, ended badly or left no report.
static void ReportProgramFailure(const WCHAR* name, const WCHAR* why)
{
    Failed++;
    Say(L"  %ls: %ls\n", name, why);
    static const char head[] = "  <testsuite name=\"";
    WriteBytes(Report, head, sizeof head - 1);
    WriteEscapedWide(name);
    static const char middle[] = "\" tests=\"1\" failures=\"1\">\n    <testcase name=\"program\" "
                                 "classname=\"";
    WriteBytes(Report, middle, sizeof middle - 1);
    WriteEscapedWide(name);
    static const char failure[] = "\">\n      <failure message=\"";
    WriteBytes(Report, failure, sizeof failure - 1);
    WriteEscapedWide(why);
    static const char tail[] = "\"/>\n    </testcase>\n  </testsuite>\n";
    WriteBytes(Report, tail, sizeof tail - 1);
}

// Appends one argument to a command line as the C runtime and CommandLineToArgvW read it
// back: in quotes, a quote escaped, the backslashes before a quote or the end doubled.
static bool AppendArgument(WCHAR* line, size_t units, const WCHAR* argument)
{
    size_t at = wcslen(line);
    size_t needed = at + 4;
    for (const WCHAR* c = argument; *c; c++)
        needed += *c == L'\\' || *c == L'"' ? 2 : 1;
    if (needed > units)
        return false;
    if (at)
        line[at++] = L' ';
    line[at++] = L'"';
    for (const WCHAR* c = argument;; c++) {
        size_t slashes = 0;
        while (*c == L'\\') {
            c++;
            slashes++;
        }
        if (*c == L'\0' || *c == L'"')
            slashes = slashes * 2 + (*c == L'"');
        while (slashes--)
            line[at++] = L'\\';
        if (*c == L'\0')
            break;
        line[at++] = *c;
    }
    line[at++] = L'"';
    line[at] = L'\0';
    return true;
}

// Starts the program in a job that ends all it started, its output in a file.
static bool StartInJob(WCHAR* commandLine, HANDLE output, HANDLE job, PROCESS_INFORMATION* process)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = NULL;
    startup.hStdOutput = output;
    startup.hStdError = output;
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, ProgramsFolder,
                        &startup, process))
        return false;
    if (!AssignProcessToJobObject(job, process->hProcess)) {
        TerminateProcess(process->hProcess, 1);
        CloseHandle(process->hThread);
        CloseHandle(process->hProcess);
        return false;
    }
    ResumeThread(process->hThread);
    CloseHandle(process->hThread);
    return true;
}

// The file name of a process, or "process <id>".
static void ProcessName(DWORD id, WCHAR* name, size_t units)
{
    Compose(name, units, L"process %lu", id);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == id)
            Compose(name, units, L"%ls", entry.szExeFile);
    CloseHandle(snapshot);
}

static const PlatformHelper* FindPlatformHelper(const WCHAR* exeName)
{
    for (int i = 0; i < (int)ARRAYSIZE(PlatformHelpers); i++)
        if (_wcsicmp(exeName, PlatformHelpers[i].exeName) == 0)
            return &PlatformHelpers[i];
    return NULL;
}

// The processes the program left running in its job: the test's own named in own, the
// platform's helpers told apart; how many of the test's own.
static int LeftRunning(HANDLE job, WCHAR* own, size_t ownUnits)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } ids = {};
    own[0] = L'\0';
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, NULL) ||
        accounting.ActiveProcesses == 0)
        return 0;
    ids.list.NumberOfAssignedProcesses = ARRAYSIZE(ids.more) + 1;
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, NULL))
        ids.list.NumberOfProcessIdsInList = 0;
    // Those it cannot name count as the test's own.
    int count = (int)accounting.ActiveProcesses - (int)ids.list.NumberOfProcessIdsInList;
    if (count > 0)
        Compose(own, ownUnits, L"%d not named", count);
    count = count > 0 ? count : 0;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; i++) {
        WCHAR name[MAX_PATH];
        ProcessName((DWORD)ids.list.ProcessIdList[i], name, ARRAYSIZE(name));
        const PlatformHelper* helper = FindPlatformHelper(name);
        if (helper) {
            Say(L"  left running: %ls (%ls, not the test's own); ended\n", name, helper->what);
            continue;
        }
        size_t at = wcslen(own);
        Compose(own + at, ownUnits - at, L"%ls%ls", count ? L", " : L"", name);
        count++;
    }
    return count;
}

static void SetCurrentJob(HANDLE job)
{
    EnterCriticalSection(&JobLock);
    CurrentJob = job;
    LeaveCriticalSection(&JobLock);
}

// The program's command line: itself, and the folder of its report (GoogleTest names the file
// after the program), named from the folder it runs in, which every code page can write.
static bool CommandLine(WCHAR* line, size_t units, const WCHAR* exeName)
{
    WCHAR exe[MAX_PATH];
    line[0] = L'\0';
    return Compose(exe, ARRAYSIZE(exe), L"%ls\\%ls", ProgramsFolder, exeName) &&
           AppendArgument(line, units, exe) &&
           AppendArgument(line, units, L"--gtest_output=xml:..\\results\\");
}

// Runs one program; its outcome: "" when its own report tells it, else why it failed.
static void RunProgram(const WCHAR* exeName, const WCHAR* stem, DWORD timeLimitSeconds, WCHAR* why,
                       size_t whyUnits)
{
    WCHAR log[MAX_PATH], commandLine[3 * MAX_PATH];
    why[0] = L'\0';
    if (!Compose(log, ARRAYSIZE(log), L"%ls\\%ls.log", ResultsFolder, stem) ||
        !CommandLine(commandLine, ARRAYSIZE(commandLine), exeName)) {
        Compose(why, whyUnits, L"the kit's path is too long");
        return;
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE output = CreateFileW(log, GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    HANDLE job = CreateJobObjectW(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    PROCESS_INFORMATION process = {};
    if (output == INVALID_HANDLE_VALUE || !job ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !StartInJob(commandLine, output, job, &process)) {
        Compose(why, whyUnits, L"could not be started (error %lu)", GetLastError());
    } else {
        SetCurrentJob(job);
        DWORD waited = WaitForSingleObject(process.hProcess, timeLimitSeconds * 1000);
        SetCurrentJob(NULL);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        WCHAR own[512];
        int left = LeftRunning(job, own, ARRAYSIZE(own));
        TerminateJobObject(job, 1);
        if (Stopping)
            Compose(why, whyUnits,
                    L"the run was stopped (Ctrl+C or the console closed); it "
                    L"and what it started were ended");
        else if (waited != WAIT_OBJECT_0)
            Compose(why, whyUnits, L"did not end within %lu s; it and what it started were ended",
                    timeLimitSeconds);
        else if (left > 0)
            Compose(why, whyUnits,
                    L"ended (exit code %lu) but left %d processes running (%ls); they were ended",
                    code, left, own);
        else if (code != 0)
            Compose(why, whyUnits, L"ended with exit code %lu", code);
        CloseHandle(process.hProcess);
    }
    if (job)
        CloseHandle(job);
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
}

static void RunAndReport(const WCHAR* exeName, DWORD timeLimitSeconds)
{
    WCHAR stem[MAX_PATH];
    if (!Compose(stem, ARRAYSIZE(stem), L"%.*ls", (int)wcslen(exeName) - 4, exeName))
        return;
    int failedBefore = Failed;
    DWORD started = GetTickCount();
    WCHAR why[768];
    RunProgram(exeName, stem, timeLimitSeconds, why, ARRAYSIZE(why));

    WCHAR xml[MAX_PATH];
    DWORD size = 0;
    char* report = Compose(xml, ARRAYSIZE(xml), L"%ls\\%ls.xml", ResultsFolder, stem)
                       ? ReadAll(xml, &size)
                       : NULL;
    bool merged = report && MergeSuites(report);
    if (merged)
        CountTestCases(report, stem);
    if (report)
        HeapFree(GetProcessHeap(), 0, report);
    if (!merged && !why[0])
        Compose(why, ARRAYSIZE(why), L"ended without a report of its tests");
    // A program that ended badly after its checks passed still fails; one that failed a
    // check ends with exit code 1, which says nothing more.
    if (why[0] && (Failed == failedBefore || !merged))
        ReportProgramFailure(stem, why);
    else if (why[0] && wcscmp(why, L"ended with exit code 1") != 0)
        Say(L"  %ls: %ls\n", stem, why);
    Say(L"%ls %ls (%.1f s)\n", Failed == failedBefore ? L"PASS" : L"FAIL", stem,
        (GetTickCount() - started) / 1000.0);
}

// --- The run ---------------------------------------------------------------------------------

// Whether the ANSI code page writes the folder, with room for every path of the kit in it.
static bool InAnsiCodePage(const WCHAR* folder)
{
    BOOL lossy = FALSE;
    char bytes[MAX_PATH * 2];
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, folder, -1, bytes, sizeof bytes,
                                     NULL, &lossy);
    return length > 0 && !lossy && (size_t)length + LongestInKit <= MAX_PATH;
}

static bool FindKit()
{
    WCHAR self[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, self, ARRAYSIZE(self));
    if (length == 0 || length >= ARRAYSIZE(self))
        return false;
    // <kit>\tests\kit_runner.exe
    for (int level = 0; level < 2; level++) {
        WCHAR* cut = wcsrchr(self, L'\\');
        if (!cut)
            return false;
        *cut = L'\0';
    }
    return Compose(KitFolder, MAX_PATH, L"%ls", self) &&
           Compose(ResultsFolder, MAX_PATH, L"%ls\\results", KitFolder) &&
           Compose(SavedFolder, MAX_PATH, L"%ls\\saved-user-state", KitFolder) &&
           Compose(Journal, MAX_PATH, L"%ls\\journal.txt", SavedFolder);
}

// The folder the test programs run from: they are ANSI programs and name their own files in
// the ANSI code page, which may not write the kit's folder; its short name may.
static bool FindProgramsFolder()
{
    WCHAR tests[MAX_PATH];
    if (!Compose(tests, MAX_PATH, L"%ls\\tests", KitFolder))
        return false;
    if (InAnsiCodePage(tests))
        return Compose(ProgramsFolder, MAX_PATH, L"%ls", tests);
    DWORD length = GetShortPathNameW(tests, ProgramsFolder, MAX_PATH);
    return length > 0 && length < MAX_PATH && InAnsiCodePage(ProgramsFolder);
}

static bool KitFolderFits()
{
    if (wcslen(KitFolder) + LongestInKit < MAX_PATH)
        return true;
    Say(L"the kit's folder, %ls, is %u characters long: the tests take kits in folders of up to "
        L"%u characters; unpack it into a shorter one\n",
        KitFolder, (unsigned)wcslen(KitFolder), (unsigned)(MAX_PATH - 1 - LongestInKit));
    return false;
}

// The run's time limit from "run-tests.cmd SECONDS": 0 when the arguments are not one.
static DWORD TimeLimit(int argc, WCHAR** argv)
{
    if (argc == 1)
        return DefaultTimeLimitSeconds;
    if (argc != 2)
        return 0;
    WCHAR* end;
    errno = 0;
    unsigned long seconds = wcstoul(argv[1], &end, 10);
    bool digits = argv[1][0] >= L'0' && argv[1][0] <= L'9' && *end == L'\0' && !errno;
    return digits && seconds >= 1 && seconds <= LongestTimeLimitSeconds ? (DWORD)seconds : 0;
}

static int CompareNames(const void* a, const void* b)
{
    return wcscmp((const WCHAR*)a, (const WCHAR*)b);
}

// The names of the kit's test programs, sorted; how many, or -1 when they do not fit.
static int ListPrograms(WCHAR (*names)[MAX_PATH], int capacity)
{
    WCHAR pattern[MAX_PATH];
    if (!Compose(pattern, ARRAYSIZE(pattern), L"%ls\\tests\\*_test.exe", KitFolder))
        return -1;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        if (count == capacity || !Compose(names[count], MAX_PATH, L"%ls", found.cFileName)) {
            count = -1;
            break;
        }
        count++;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (count > 0)
        qsort(names, count, sizeof names[0], CompareNames);
    return count;
}

static WCHAR Programs[64][MAX_PATH];

// Ctrl+C, Ctrl+Break, a closed console, a logoff or a shutdown: the program running ends, and
// the process ends only once the main thread has given the user's state back.
static BOOL WINAPI OnConsoleEnd(DWORD event)
{
    InterlockedExchange(&Stopping, 1);
    EnterCriticalSection(&JobLock);
    if (CurrentJob)
        TerminateJobObject(CurrentJob, 1);
    LeaveCriticalSection(&JobLock);
    WaitForSingleObject(GivenBack, event == CTRL_C_EVENT ? INFINITE : 4500);
    return TRUE;
}

// Ends a refused run: it changed nothing.
static int Refuse(const WCHAR* why)
{
    Say(L"%ls; nothing was run\n0 passed, 0 failed\n", why);
    return 2;
}

static bool OpenReport(WCHAR* reportPath, size_t units)
{
    if (!DeleteTree(ResultsFolder) || !CreateDirectoryW(ResultsFolder, NULL) ||
        !Compose(reportPath, units, L"%ls\\junit.xml", ResultsFolder))
        return false;
    Report =
        CreateFileW(reportPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (Report == INVALID_HANDLE_VALUE)
        return false;
    static const char head[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<testsuites name=\"RavokShortcut tests\">\n";
    WriteBytes(Report, head, sizeof head - 1);
    return true;
}

// Every program, the user's state set aside before the first and given back after the last.
static void RunAll(int count, DWORD timeLimit)
{
    if (!SetUserStateAside()) {
        CloseJournal();
        ReportProgramFailure(L"kit", L"the user's state could not be set aside; nothing was run");
        GiveAllBack();
        return;
    }
    for (int i = 0; i < count && !Stopping; i++) {
        if (!ClearForNextProgram()) {
            ReportProgramFailure(L"kit", L"the tests' changes could not be undone");
            break;
        }
        RunAndReport(Programs[i], timeLimit);
    }
    CloseJournal();
    Say(L"giving the user's state back:\n");
    if (!GiveAllBack())
        ReportProgramFailure(L"kit", L"the user's state could not all be given back");
    SetEvent(GivenBack);
}

// What an earlier run set aside and did not give back, given back first; NULL, or why the run
// is refused.
static const WCHAR* GiveBackEarlierRun()
{
    if (Exists(Journal)) {
        Say(L"an earlier run ended before it gave the user's state back (%ls); given back "
            L"now:\n",
            Journal);
        return GiveAllBack() ? NULL : L"the earlier run's state could not all be given back";
    }
    if (KeyExists(SavedKey)) {
        Say(L"HKCU\\%ls holds what an earlier kit set aside, with no journal of this kit's to "
            L"say where it belongs\n",
            SavedKey);
        return L"put those keys back by hand (or remove them) first";
    }
    return GiveAllBack() ? NULL : L"the kit's saved-user-state folder cannot be removed";
}

// NULL when the tests can run here, or why the run is refused.
static const WCHAR* ReadyToRun()
{
    if (Exists(ScratchRoot)) {
        Say(L"%ls exists: the tests make and remove their scratch folders there; move it away "
            L"first\n",
            ScratchRoot);
        return L"C:\\tests is in the way";
    }
    if (!FindProgramsFolder()) {
        Say(L"%ls: this Windows's code page, %u, cannot write the folder's name, which the "
            L"test programs use, and it has no short name that it can\n",
            KitFolder, GetACP());
        return L"unpack the kit into a folder whose name the code page can write";
    }
    return NULL;
}

// The run itself, its report open; the exit code.
static int RunKit(DWORD timeLimit, const WCHAR* reportPath)
{
    InitializeCriticalSection(&JobLock);
    GivenBack = CreateEventW(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
    int count = ListPrograms(Programs, ARRAYSIZE(Programs));
    Say(L"RavokShortcut tests in %ls, ANSI code page %u, %d programs, each within %lu s\n",
        KitFolder, GetACP(), count, timeLimit);
    if (count <= 0)
        ReportProgramFailure(L"kit", count < 0 ? L"more test programs than the runner takes"
                                               : L"no test programs in the kit's tests folder");
    else
        RunAll(count, timeLimit);
    if (Stopping)
        ReportProgramFailure(L"kit", L"the run was stopped before its last program");

    static const char tail[] = "</testsuites>\n";
    WriteBytes(Report, tail, sizeof tail - 1);
    CloseHandle(Report);
    Say(L"JUnit report: %ls\n%d skipped\n%d passed, %d failed\n", reportPath, Skipped, Passed,
        Failed);
    SetEvent(GivenBack);
    return Failed == 0 && Passed > 0 ? 0 : 1;
}

int wmain(int argc, WCHAR** argv)
{
    bool restoreOnly = argc == 2 && wcscmp(argv[1], L"--restore") == 0;
    DWORD timeLimit = TimeLimit(argc, argv);
    if (!timeLimit && !restoreOnly) {
        Say(L"usage: run-tests.cmd [SECONDS | --restore]\n"
            L"  SECONDS    each test program's time limit, 1 to %lu (%lu when none is given)\n"
            L"  --restore  only give back what an earlier run set aside and did not give back\n",
            LongestTimeLimitSeconds, DefaultTimeLimitSeconds);
        return Refuse(L"run-tests.cmd takes a number of seconds or --restore");
    }
    if (!FindKit())
        return Refuse(L"the kit's folder cannot be named");
    if (!KitFolderFits())
        return Refuse(L"the kit's folder is too long");
    // Held until the process ends, however it ends.
    HANDLE lock = CreateMutexW(NULL, FALSE, LockName);
    DWORD locked = lock ? WaitForSingleObject(lock, 0) : WAIT_FAILED;
    if (locked != WAIT_OBJECT_0 && locked != WAIT_ABANDONED)
        return Refuse(L"another run of the kit is going on on this machine");
    const WCHAR* refused = GiveBackEarlierRun();
    if (!refused && restoreOnly) {
        Say(L"nothing is set aside now\n0 passed, 0 failed\n");
        return 0;
    }
    if (refused || (refused = ReadyToRun()) != NULL)
        return Refuse(refused);
    WCHAR reportPath[MAX_PATH];
    if (!OpenReport(reportPath, ARRAYSIZE(reportPath))) {
        Say(L"the results folder cannot be made in %ls\n", KitFolder);
        return Refuse(L"no results folder");
    }
    return RunKit(timeLimit, reportPath);
}
