// Runs every test program of the unpacked kit, each with a time limit and in a job of its own,
// and writes one JUnit report. The user's state that the tests change (the product's key, the
// shell folder keys, the product's links) is set aside first and is the user's again after the last
// program.
//   kit_runner.exe [--time-limit SECONDS]
// The kit: <kit>\run-tests.cmd, <kit>\tests\kit_runner.exe, <kit>\tests\*_test.exe, and the
// results in <kit>\results. Exit code 0 when nothing failed and something passed.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <wchar.h>

static const DWORD DefaultTimeLimitSeconds = 300;
// The tests make their scratch folders here and remove them one by one.
static const WCHAR ScratchRoot[] = L"C:\\tests";
static const WCHAR SavedKey[] = L"Software\\RavokShortcut-kit";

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

// The kit's folders, and the user's link places as they were before any test ran.
static WCHAR KitFolder[MAX_PATH];
static WCHAR TestsFolder[MAX_PATH];
static WCHAR ResultsFolder[MAX_PATH];
static WCHAR SavedFolder[MAX_PATH];
static WCHAR DesktopLink[MAX_PATH];
static WCHAR BrandMenuFolder[MAX_PATH];
static WCHAR SavedDesktopLink[MAX_PATH];
static WCHAR SavedBrandMenuFolder[MAX_PATH];
// The merged report.
static HANDLE Report = INVALID_HANDLE_VALUE;
static int Passed, Failed, Skipped;

// --- Output ----------------------------------------------------------------------------------

static void WriteBytes(HANDLE file, const char* bytes, DWORD size)
{
    DWORD written;
    WriteFile(file, bytes, size, &written, NULL);
}

static void Say(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    if (length >= (int)sizeof line)
        length = sizeof line - 1;
    WriteBytes(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)length);
}

static void SayWide(const WCHAR* text)
{
    char utf8[MAX_PATH * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL) > 0)
        Say("%s", utf8);
}

static bool Compose(WCHAR* buffer, size_t units, const WCHAR* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = vswprintf(buffer, units, format, arguments);
    va_end(arguments);
    return length >= 0 && (size_t)length < units;
}

// Text for an XML attribute: markup characters and controls replaced.
static void WriteEscaped(const char* text, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        const char* entity = NULL;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        case '\n':
            entity = "&#10;";
            break;
        }
        if (entity)
            WriteBytes(Report, entity, (DWORD)strlen(entity));
        else if ((unsigned char)text[i] >= 0x20)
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

// The file's bytes and a zero after them, from the process heap; NULL when it cannot be read.
static char* ReadAll(const WCHAR* path, DWORD* size)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    char* bytes = NULL;
    DWORD length = GetFileSize(file, NULL);
    if (length != INVALID_FILE_SIZE && length < 64 * 1024 * 1024)
        bytes = (char*)HeapAlloc(GetProcessHeap(), 0, length + 1);
    if (bytes && (!ReadFile(file, bytes, length, size, NULL) || *size != length)) {
        HeapFree(GetProcessHeap(), 0, bytes);
        bytes = NULL;
    }
    CloseHandle(file);
    if (bytes)
        bytes[length] = '\0';
    return bytes;
}

// --- The user's state ------------------------------------------------------------------------

static bool SavedKeyPath(WCHAR* path, size_t units, int index)
{
    return Compose(path, units, L"%ls\\%d", SavedKey, index);
}

// Copies HKCU\from over HKCU\to, whose values and subkeys go first; a missing from leaves to
// removed.
static bool ReplaceKey(const WCHAR* from, const WCHAR* to)
{
    LONG removed = RegDeleteTreeW(HKEY_CURRENT_USER, to);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
        return false;
    HKEY source;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, from, 0, KEY_READ, &source) != ERROR_SUCCESS)
        return true;
    HKEY target;
    bool copied = false;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, to, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &target, NULL) ==
        ERROR_SUCCESS) {
        copied = RegCopyTreeW(source, NULL, target) == ERROR_SUCCESS;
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

static bool LinkPlaces()
{
    WCHAR desktop[MAX_PATH], programs[MAX_PATH];
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_DESKTOPDIRECTORY, NULL, 0, desktop)) ||
        FAILED(SHGetFolderPathW(NULL, CSIDL_PROGRAMS, NULL, 0, programs)))
        return false;
    return Compose(DesktopLink, MAX_PATH, L"%ls\\Tessaven.lnk", desktop) &&
           Compose(BrandMenuFolder, MAX_PATH, L"%ls\\Quilmora", programs) &&
           Compose(SavedDesktopLink, MAX_PATH, L"%ls\\Tessaven.lnk", SavedFolder) &&
           Compose(SavedBrandMenuFolder, MAX_PATH, L"%ls\\Quilmora", SavedFolder);
}

static bool MoveAside(const WCHAR* from, const WCHAR* to)
{
    return !Exists(from) || MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED);
}

// Sets the user's state aside; false, with nothing changed that is not put back, on failure.
static bool SetUserStateAside()
{
    if (Exists(ScratchRoot)) {
        Say("%ls exists: the tests make and remove their scratch folders there; move it away "
            "first\n",
            ScratchRoot);
        return false;
    }
    if (Exists(SavedFolder) || KeyExists(SavedKey)) {
        Say("HKCU\\%ls or the kit's saved-user-state holds what an earlier run set aside and did "
            "not give back; put it back or remove it first\n",
            SavedKey);
        return false;
    }
    if (!LinkPlaces() || !CreateDirectoryW(SavedFolder, NULL)) {
        Say("the desktop, the Start menu or the folder for the user's links cannot be found\n");
        return false;
    }
    WCHAR path[MAX_PATH];
    for (int i = 0; i < (int)ARRAYSIZE(UserKeys); i++) {
        if (!SavedKeyPath(path, ARRAYSIZE(path), i) || !ReplaceKey(UserKeys[i].path, path)) {
            Say("HKCU\\%ls cannot be set aside\n", UserKeys[i].path);
            return false;
        }
    }
    if (!MoveAside(DesktopLink, SavedDesktopLink) ||
        !MoveAside(BrandMenuFolder, SavedBrandMenuFolder)) {
        Say("the user's Tessaven links cannot be set aside\n");
        return false;
    }
    return true;
}

// After each program its changes go; after the last the user's state is back as it was.
static bool PutUserStateBack(bool last)
{
    bool whole = DeleteTree(ScratchRoot) && DeleteTree(DesktopLink) && DeleteTree(BrandMenuFolder);
    WCHAR path[MAX_PATH];
    for (int i = 0; i < (int)ARRAYSIZE(UserKeys); i++) {
        LONG removed;
        if (last || UserKeys[i].keptBetweenPrograms)
            whole = SavedKeyPath(path, ARRAYSIZE(path), i) && ReplaceKey(path, UserKeys[i].path) &&
                    whole;
        else if ((removed = RegDeleteTreeW(HKEY_CURRENT_USER, UserKeys[i].path)) != ERROR_SUCCESS &&
                 removed != ERROR_FILE_NOT_FOUND)
            whole = false;
    }
    if (last && whole)
        whole = MoveAside(SavedDesktopLink, DesktopLink) &&
                MoveAside(SavedBrandMenuFolder, BrandMenuFolder) &&
                RegDeleteTreeW(HKEY_CURRENT_USER, SavedKey) == ERROR_SUCCESS &&
                DeleteTree(SavedFolder);
    if (!whole)
        Say("the user's state could not be put back whole: see HKCU\\%ls and the kit's "
            "saved-user-state\n",
            SavedKey);
    return whole;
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
    line[length] = '\0';
    Say("%s\n", line);
}

// Within a testcase element: whether it holds the tag, and the tag's message attribute.
static const char* FindWithin(const char* from, const char* end, const char* tag)
{
    const char* found = strstr(from, tag);
    return found && found < end ? found : NULL;
}

static void CountTestCases(const char* xml, const char* name)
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
                Say("  skipped %s.%.*s: ", name, (int)strcspn(test, "\""), test);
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

// A failure the program's own report cannot hold: it did not end, ended badly or left no report.
static void ReportProgramFailure(const char* name, const char* why)
{
    Failed++;
    Say("  %s: %s\n", name, why);
    static const char head[] = "  <testsuite name=\"";
    WriteBytes(Report, head, sizeof head - 1);
    WriteEscaped(name, strlen(name));
    static const char middle[] = "\" tests=\"1\" failures=\"1\">\n    <testcase name=\"program\" "
                                 "classname=\"";
    WriteBytes(Report, middle, sizeof middle - 1);
    WriteEscaped(name, strlen(name));
    static const char failure[] = "\">\n      <failure message=\"";
    WriteBytes(Report, failure, sizeof failure - 1);
    WriteEscaped(why, strlen(why));
    static const char tail[] = "\"/>\n    </testcase>\n  </testsuite>\n";
    WriteBytes(Report, tail, sizeof tail - 1);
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
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, TestsFolder,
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

// Runs one program; its outcome: "" when its own report tells it, else why it failed.
static void RunProgram(const WCHAR* exeName, DWORD timeLimitSeconds, char* why, size_t whySize)
{
    WCHAR exe[MAX_PATH], xml[MAX_PATH], log[MAX_PATH], commandLine[3 * MAX_PATH];
    WCHAR stem[MAX_PATH];
    why[0] = '\0';
    if (!Compose(stem, ARRAYSIZE(stem), L"%.*ls", (int)(wcslen(exeName) - 4), exeName) ||
        !Compose(exe, ARRAYSIZE(exe), L"%ls\\%ls", TestsFolder, exeName) ||
        !Compose(xml, ARRAYSIZE(xml), L"%ls\\%ls.xml", ResultsFolder, stem) ||
        !Compose(log, ARRAYSIZE(log), L"%ls\\%ls.log", ResultsFolder, stem) ||
        !Compose(commandLine, ARRAYSIZE(commandLine), L"\"%ls\" --gtest_output=xml:%ls", exe,
                 xml)) {
        snprintf(why, whySize, "the kit's path is too long");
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
        snprintf(why, whySize, "could not be started (error %lu)", GetLastError());
    } else {
        DWORD waited = WaitForSingleObject(process.hProcess, timeLimitSeconds * 1000);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
        QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                  sizeof accounting, NULL);
        TerminateJobObject(job, 1);
        if (waited != WAIT_OBJECT_0)
            snprintf(why, whySize, "did not end within %lu s; it and what it started were ended",
                     timeLimitSeconds);
        else if (accounting.ActiveProcesses > 0)
            snprintf(why, whySize,
                     "ended (exit code %lu) but left %lu processes running; they "
                     "were ended",
                     code, accounting.ActiveProcesses);
        else if (code != 0)
            snprintf(why, whySize, "ended with exit code %lu", code);
        CloseHandle(process.hProcess);
    }
    if (job)
        CloseHandle(job);
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
}

static void RunAndReport(const WCHAR* exeName, DWORD timeLimitSeconds)
{
    char name[MAX_PATH];
    int length = WideCharToMultiByte(CP_UTF8, 0, exeName, (int)wcslen(exeName) - 4, name,
                                     sizeof name - 1, NULL, NULL);
    name[length > 0 ? length : 0] = '\0';
    int failedBefore = Failed;
    DWORD started = GetTickCount();
    char why[256];
    RunProgram(exeName, timeLimitSeconds, why, sizeof why);

    WCHAR xml[MAX_PATH];
    DWORD size = 0;
    char* report = Compose(xml, ARRAYSIZE(xml), L"%ls\\%.*ls.xml", ResultsFolder,
                           (int)wcslen(exeName) - 4, exeName)
                       ? ReadAll(xml, &size)
                       : NULL;
    bool merged = report && MergeSuites(report);
    if (merged)
        CountTestCases(report, name);
    if (report)
        HeapFree(GetProcessHeap(), 0, report);
    if (!merged && !why[0])
        snprintf(why, sizeof why, "ended without a report of its tests");
    // A program that ended badly after its checks passed still fails; one that failed a
    // check ends with exit code 1, which says nothing more.
    if (why[0] && (Failed == failedBefore || !merged))
        ReportProgramFailure(name, why);
    else if (why[0] && strcmp(why, "ended with exit code 1") != 0)
        Say("  %s: %s\n", name, why);
    Say("%s %s (%.1f s)\n", Failed == failedBefore ? "PASS" : "FAIL", name,
        (GetTickCount() - started) / 1000.0);
}

// --- The run ---------------------------------------------------------------------------------

static bool FindKit()
{
    WCHAR self[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, self, ARRAYSIZE(self));
    if (length == 0 || length >= ARRAYSIZE(self))
        return false;
    // <kit>\tests\kit_runner.exe
    WCHAR* cut = wcsrchr(self, L'\\');
    if (!cut)
        return false;
    *cut = L'\0';
    if (!Compose(TestsFolder, MAX_PATH, L"%ls", self) || !(cut = wcsrchr(self, L'\\')))
        return false;
    *cut = L'\0';
    return Compose(KitFolder, MAX_PATH, L"%ls", self) &&
           Compose(ResultsFolder, MAX_PATH, L"%ls\\results", KitFolder) &&
           Compose(SavedFolder, MAX_PATH, L"%ls\\saved-user-state", KitFolder);
}

static DWORD TimeLimit(int argc, WCHAR** argv)
{
    if (argc == 3 && wcscmp(argv[1], L"--time-limit") == 0) {
        DWORD seconds = wcstoul(argv[2], NULL, 10);
        return seconds > 0 ? seconds : 0;
    }
    return argc == 1 ? DefaultTimeLimitSeconds : 0;
}

static int CompareNames(const void* a, const void* b)
{
    return wcscmp((const WCHAR*)a, (const WCHAR*)b);
}

// The names of the kit's test programs, sorted; how many, or -1 when they do not fit.
static int ListPrograms(WCHAR (*names)[MAX_PATH], int capacity)
{
    WCHAR pattern[MAX_PATH];
    if (!Compose(pattern, ARRAYSIZE(pattern), L"%ls\\*_test.exe", TestsFolder))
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

int wmain(int argc, WCHAR** argv)
{
    DWORD timeLimit = TimeLimit(argc, argv);
    if (!timeLimit) {
        Say("usage: kit_runner.exe [--time-limit SECONDS]\n");
        return 2;
    }
    if (!FindKit()) {
        Say("the kit's folder cannot be named\n");
        return 2;
    }
    DeleteTree(ResultsFolder);
    WCHAR reportPath[MAX_PATH];
    if (!CreateDirectoryW(ResultsFolder, NULL) ||
        !Compose(reportPath, ARRAYSIZE(reportPath), L"%ls\\junit.xml", ResultsFolder) ||
        (Report = CreateFileW(reportPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL)) == INVALID_HANDLE_VALUE) {
        Say("the results folder cannot be made in ");
        SayWide(KitFolder);
        Say("\n");
        return 2;
    }
    static const char head[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<testsuites name=\"RavokShortcut tests\">\n";
    WriteBytes(Report, head, sizeof head - 1);

    int count = ListPrograms(Programs, ARRAYSIZE(Programs));
    Say("RavokShortcut tests in ");
    SayWide(KitFolder);
    Say(", ANSI code page %u, %d programs, each within %lu s\n", GetACP(), count, timeLimit);
    if (count <= 0)
        ReportProgramFailure("kit", count < 0 ? "more test programs than the runner takes"
                                              : "no test programs in the kit's tests folder");
    else if (!SetUserStateAside())
        ReportProgramFailure("kit", "the user's state could not be set aside; nothing was run");
    else
        for (int i = 0; i < count; i++) {
            RunAndReport(Programs[i], timeLimit);
            if (!PutUserStateBack(i == count - 1)) {
                ReportProgramFailure("kit", "the user's state could not be put back");
                break;
            }
        }

    static const char tail[] = "</testsuites>\n";
    WriteBytes(Report, tail, sizeof tail - 1);
    CloseHandle(Report);
    Say("JUnit report: ");
    SayWide(reportPath);
    Say("\n%d skipped\n%d passed, %d failed\n", Skipped, Passed, Failed);
    return Failed == 0 && Passed > 0 ? 0 : 1;
}
