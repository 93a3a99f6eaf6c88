#include "test_support.h"

#include "resource.h"
#include "shell_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <objidl.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

// --- Paths and files -------------------------------------------------------------------------

std::string ExactAnsiPath(const std::wstring& path)
{
    char bytes[MAX_PATH * 2];
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, bytes, sizeof bytes,
                            NULL, &lossy) <= 0 ||
        lossy)
        return "";
    return bytes;
}

// This program's path as Windows names it; "" when it does not fit.
static std::wstring ModulePathW()
{
    WCHAR self[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, self, ARRAYSIZE(self));
    return length > 0 && length < ARRAYSIZE(self) ? self : L"";
}

std::string OwnPath()
{
    std::wstring self = ModulePathW();
    std::string path = ExactAnsiPath(self);
    WCHAR shortName[MAX_PATH];
    if (path.empty() && !self.empty()) {
        DWORD length = GetShortPathNameW(self.c_str(), shortName, ARRAYSIZE(shortName));
        if (length > 0 && length < ARRAYSIZE(shortName))
            path = ExactAnsiPath(shortName);
    }
    return path;
}

// The path two levels above the program's, <build>\tests\<program>.exe, and relative below it.
template <typename Text> static Text BelowBuild(Text path, const Text& relative)
{
    for (int level = 0; level < 2 && !path.empty(); level++)
        path.erase(std::min(path.find_last_of('\\'), path.size()));
    return path.empty() ? path : path + Text(1, '\\') + relative;
}

std::wstring BuildPathW(const char* relative)
{
    return BelowBuild(ModulePathW(), std::wstring(relative, relative + strlen(relative)));
}

std::string BuildPath(const char* relative)
{
    return BelowBuild(OwnPath(), std::string(relative));
}

std::string ScratchFolder(const char* name)
{
    CreateDirectoryA("C:\\tests", NULL);
    std::string folder = std::string("C:\\tests\\") + name;
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), NULL);
    return folder;
}

bool RemoveTree(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return DeleteFileA(path.c_str()) != 0;
    for (const std::string& entry : FolderEntries(path))
        RemoveTree(path + "\\" + entry);
    return RemoveDirectoryA(path.c_str()) != 0;
}

bool MakeFolders(const std::string& folder)
{
    return MakeWideFolders(WideText(folder));
}

bool FileExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteTextFile(const std::string& path, const char* text)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fputs(text, file) >= 0;
    return fclose(file) == 0 && written;
}

bool CopyFixture(const char* fixtureName, const std::string& destination)
{
    std::string source = BuildPath((std::string("tests\\fixtures\\") + fixtureName).c_str());
    return CopyFileA(source.c_str(), destination.c_str(), FALSE) != 0;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// --- The product's registry value ------------------------------------------------------------

static const char ProductKeyPath[] = "Software\\Quilmora\\Tessaven";

std::string FollowedByNonzeroUnit(const void* data, DWORD size)
{
    return std::string((const char*)data, size) + "\xee\xee";
}

bool SetInstallPathValue(DWORD type, const void* data, DWORD size)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProductKeyPath, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return false;
    std::string exact = FollowedByNonzeroUnit(data, size);
    LONG status = RegSetValueExA(key, "InstallPath", 0, type, (const BYTE*)exact.data(), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool SetInstallPath(const std::string& folder)
{
    return SetInstallPathValue(REG_SZ, folder.c_str(), (DWORD)folder.size() + 1);
}

void RemoveBrandKey()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quilmora");
}

std::string InstallStandIn(const char* scratchName)
{
    std::string folder = ScratchFolder(scratchName);
    if (!CopyFixture("Ravok.exe", folder + "\\Ravok.exe") || !SetInstallPath(folder))
        return "";
    return folder;
}

// --- The user's shell folders ----------------------------------------------------------------

std::string DesktopFolder()
{
    return AnsiText(SpecialFolder(CSIDL_DESKTOP));
}

std::string ProgramsFolder()
{
    return AnsiText(SpecialFolder(CSIDL_PROGRAMS));
}

std::string DesktopLinkPath()
{
    return DesktopFolder() + "\\Tessaven.lnk";
}

std::string StartMenuLinkPath()
{
    return ProgramsFolder() + "\\Quilmora\\Tessaven\\Tessaven.lnk";
}

void RemoveProductLinks()
{
    RemoveTree(DesktopLinkPath());
    RemoveTree(ProgramsFolder() + "\\Quilmora");
}

// --- Reading links back ----------------------------------------------------------------------

static bool LoadLinkFields(IShellLinkA* link, const std::string& linkPath, LinkFields* fields)
{
    IPersistFile* file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, (void**)&file)))
        return false;
    WCHAR widePath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, MAX_PATH);
    HRESULT loaded = file->Load(widePath, STGM_READ);
    file->Release();
    if (FAILED(loaded))
        return false;

    char text[MAX_PATH];
    WIN32_FIND_DATAA found;
    text[0] = '\0';
    link->GetPath(text, sizeof text, &found, SLGP_RAWPATH);
    fields->path = text;
    text[0] = '\0';
    link->GetDescription(text, sizeof text);
    fields->description = text;
    text[0] = '\0';
    link->GetArguments(text, sizeof text);
    fields->arguments = text;
    text[0] = '\0';
    link->GetWorkingDirectory(text, sizeof text);
    fields->workingDirectory = text;
    text[0] = '\0';
    fields->iconIndex = -1;
    link->GetIconLocation(text, sizeof text, &fields->iconIndex);
    fields->iconPath = text;
    fields->showCommand = -1;
    link->GetShowCmd(&fields->showCommand);
    return true;
}

bool ReadLinkThroughShell(const std::string& linkPath, LinkFields* fields)
{
    return WithShellLink<IShellLinkA>(
        IID_IShellLinkA, [&](IShellLinkA* link) { return LoadLinkFields(link, linkPath, fields); });
}

int LinkHeaderShowCommand(const std::string& linkPath)
{
    FILE* file = fopen(linkPath.c_str(), "rb");
    if (!file)
        return -1;
    unsigned char header[0x40];
    size_t got = fread(header, 1, sizeof header, file);
    fclose(file);
    if (got != sizeof header)
        return -1;
    return header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | header[0x3F] << 24;
}

typedef char*(CDECL* UnixFileNameFunction)(const WCHAR*);

std::string UnixPath(const std::wstring& windowsPath)
{
    UnixFileNameFunction toUnix = (UnixFileNameFunction)(void*)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!toUnix)
        return "";
    char* unixPath = toUnix(windowsPath.c_str());
    if (!unixPath)
        return "";
    std::string result = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

typedef WCHAR*(CDECL* DosFileNameFunction)(const char*);

bool UnixSideAvailable(const char** why)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    DosFileNameFunction toDos =
        (DosFileNameFunction)(void*)GetProcAddress(kernel, "wine_get_dos_file_name");
    if (!toDos || !GetProcAddress(kernel, "wine_get_unix_file_name")) {
        *why = "needs Wine's Unix side (lnkinfo, the Unix shell, Wine's drive mappings), which a "
               "Windows does not have";
        return false;
    }
    // Wine names a Unix file outside every drive \\?\unix\..., which no Unix command reaches.
    WCHAR* shell = toDos("/bin/sh");
    bool onDrive = shell && shell[0] && shell[1] == L':' && shell[2] == L'\\' &&
                   GetFileAttributesW(shell) != INVALID_FILE_ATTRIBUTES;
    if (shell)
        HeapFree(GetProcessHeap(), 0, shell);
    if (!onDrive)
        *why = "needs Wine's Unix side (lnkinfo, the Unix shell, Wine's drive mappings), which "
               "no drive of this Wine prefix reaches (/bin/sh)";
    return onDrive;
}

bool AnsiCodePageIs932(const char** why)
{
    static char reason[96];
    UINT codePage = GetACP();
    snprintf(reason, sizeof reason, "needs ANSI code page 932 (Japanese); this system's is %u",
             codePage);
    *why = reason;
    return codePage == 932;
}

static std::wstring AnsiToWide(const std::string& ansi)
{
    WCHAR wide[MAX_PATH] = L"";
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, MAX_PATH);
    return wide;
}

std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    fclose(file);
    return text;
}

// lnkinfo writes UTF-8; the tests compare in the ANSI code page.
static std::string Utf8ToAnsi(const std::string& utf8)
{
    int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), NULL, 0);
    std::vector<WCHAR> wide(wideLength + 1);
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), wide.data(), wideLength);
    int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, NULL, 0, NULL, NULL);
    std::string ansi(ansiLength, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, &ansi[0], ansiLength, NULL, NULL);
    return ansi;
}

bool StartUnixCommand(const std::string& command)
{
    // Unix paths are UTF-8, which no ANSI command line can carry whole.
    std::vector<WCHAR> commandLine(command.size() + 1);
    MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, commandLine.data(),
                        (int)commandLine.size());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(NULL, commandLine.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process))
        return false;
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    return true;
}

// Wine starts Unix programs but hands back no process handle to wait on, so the script
// renames its report into place when lnkinfo has ended, and the test waits for that name.
std::string LnkInfoReportUtf8(const std::wstring& linkPath)
{
    static int reportNumber;
    const char* noUnixSide;
    if (!UnixSideAvailable(&noUnixSide))
        return "";
    std::string folder = "C:\\tests\\lnkinfo";
    CreateDirectoryA("C:\\tests", NULL);
    CreateDirectoryA(folder.c_str(), NULL);
    char name[32];
    snprintf(name, sizeof name, "\\report-%lu-%d.txt", GetCurrentProcessId(), ++reportNumber);
    std::string report = folder + name;
    DeleteFileA(report.c_str());

    std::string command = "/bin/sh \"" + UnixPath(AnsiToWide(BuildPath("tests\\lnkinfo-report"))) +
                          "\" \"" + UnixPath(linkPath) + "\" \"" + UnixPath(AnsiToWide(report)) +
                          "\"";
    if (!StartUnixCommand(command))
        return "";
    for (int waited = 0; waited < 10000 && !FileExists(report); waited += 10)
        Sleep(10);
    if (!FileExists(report))
        ADD_FAILURE() << "lnkinfo's report " << report << " did not come within 10 s: " << command;
    std::string text = ReadWholeFile(report);
    DeleteFileA(report.c_str());
    return text;
}

std::string LnkInfoReport(const std::string& linkPath)
{
    return Utf8ToAnsi(LnkInfoReportUtf8(AnsiToWide(linkPath)));
}

std::string LnkInfoValue(const std::string& report, const char* name)
{
    std::string key = std::string("\t") + name;
    size_t at = report.find(key + "\t");
    if (at == std::string::npos)
        at = report.find(key + " ");
    if (at == std::string::npos)
        return "";
    size_t colon = report.find(": ", at);
    size_t end = report.find('\n', at);
    if (colon == std::string::npos || colon > end)
        return "";
    return report.substr(colon + 2, end - colon - 2);
}

void ExpectLink(const std::string& linkPath, const std::string& target, const char* description,
                const std::string& icon)
{
    SCOPED_TRACE(linkPath);
    LinkFields fields;
    ASSERT_TRUE(ReadLinkThroughShell(linkPath, &fields)) << "no link could be read";
    EXPECT_EQ(target, fields.path);
    EXPECT_EQ(description, fields.description);
    EXPECT_EQ("", fields.arguments);
    EXPECT_EQ("", fields.workingDirectory);
    EXPECT_EQ(icon, fields.iconPath);
    EXPECT_EQ(0, fields.iconIndex);
    EXPECT_EQ(SW_SHOWNORMAL, fields.showCommand);
    EXPECT_EQ(SW_SHOWNORMAL, LinkHeaderShowCommand(linkPath));

    std::string report = LnkInfoReport(linkPath);
    SKIP_UNLESS(UnixSideAvailable);
    ASSERT_NE("", report) << "lnkinfo gave no report";
    EXPECT_EQ(target, LnkInfoValue(report, "Local path")) << report;
    EXPECT_EQ(description, LnkInfoValue(report, "Description")) << report;
    EXPECT_EQ(icon, LnkInfoValue(report, "Icon location")) << report;
    EXPECT_EQ("", LnkInfoValue(report, "Working directory")) << report;
    EXPECT_EQ("", LnkInfoValue(report, "Command line arguments")) << report;
}

// --- Driving the utility ---------------------------------------------------------------------

static void EndProcess(HANDLE process)
{
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
}

RunningUtility::~RunningUtility()
{
    if (process.hProcess && WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
        EndProcess(process.hProcess);
    CloseUtility(this);
}

static bool StartExe(RunningUtility* run, const std::string& exe, const std::string& arguments,
                     DWORD creationFlags, DWORD startupFlags, WORD showWindow)
{
    std::string command = arguments.empty() ? exe : "\"" + exe + "\" " + arguments;
    std::vector<char> commandLine(command.begin(), command.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = startupFlags;
    startup.wShowWindow = showWindow;
    run->process = PROCESS_INFORMATION();
    return CreateProcessA(exe.c_str(), commandLine.data(), NULL, NULL, FALSE, creationFlags, NULL,
                          NULL, &startup, &run->process) != 0;
}

// The build's exe, or the one UTILITY_EXE names (a release's signed copy).
static std::string UtilityPath()
{
    const char* other = getenv("UTILITY_EXE");
    return other && *other ? other : BuildPath("bin\\RavokShortcut.exe");
}

bool StartUtility(RunningUtility* run, DWORD creationFlags, DWORD startupFlags, WORD showWindow)
{
    return StartExe(run, UtilityPath(), "", creationFlags, startupFlags, showWindow);
}

// Static: the name's security is read at the create, and this keeps it whole past the return.
HANDLE HoldNameThisUserMayNotOpen()
{
    static SECURITY_DESCRIPTOR descriptor;
    static ACL grantsNothing;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !InitializeAcl(&grantsNothing, sizeof grantsNothing, ACL_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, &grantsNothing, FALSE))
        return NULL;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    return CreateMutexA(&attributes, TRUE, "RavokShortcut");
}

bool StartProgram(RunningUtility* run, const std::string& exe, const std::string& arguments)
{
    return StartExe(run, exe, arguments, 0, 0, SW_HIDE);
}

struct WindowSearch {
    DWORD processId;
    const char* className;
    bool shownOnly;
    HWND found;
};

static BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM lParam)
{
    WindowSearch* search = (WindowSearch*)lParam;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId)
        return TRUE;
    char className[16];
    if (search->className && ((search->shownOnly && !IsWindowVisible(window)) ||
                              !GetClassNameA(window, className, sizeof className) ||
                              strcmp(className, search->className) != 0))
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindProcessWindow(DWORD processId, const char* className, bool shownOnly)
{
    WindowSearch search = {processId, className, shownOnly, NULL};
    EnumWindows(MatchProcessWindow, (LPARAM)&search);
    return search.found;
}

HWND WaitForProcessWindow(DWORD processId, const char* className, bool shownOnly, DWORD timeoutMs)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    HWND found = NULL;
    for (DWORD waited = 0; waited <= timeoutMs; waited += 10) {
        found = FindProcessWindow(processId, className, shownOnly);
        if (found || !process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            break;
        Sleep(10);
    }
    if (process)
        CloseHandle(process);
    return found;
}

HWND WaitForProcessDialog(DWORD processId, DWORD timeoutMs)
{
    return WaitForProcessWindow(processId, "#32770", true, timeoutMs);
}

bool IsShortcutDialog(HWND window)
{
    return GetDlgItem(window, IDC_DESKTOP_LINK) != NULL;
}

std::string WindowText(HWND window)
{
    char text[1024] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string DialogItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? WindowText(item) : "";
}

void ClickButton(HWND dialog, int id)
{
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void PressEscape(HWND dialog)
{
    HWND focus = GetDlgItem(dialog, IDOK);
    PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(focus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
}

void PressCloseBox(HWND dialog)
{
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

DWORD WaitForExitCode(RunningUtility* run, DWORD timeoutMs)
{
    if (WaitForSingleObject(run->process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        EndProcess(run->process.hProcess);
        return STILL_ACTIVE;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(run->process.hProcess, &code);
    return code;
}

void CloseUtility(RunningUtility* run)
{
    if (run->process.hThread)
        CloseHandle(run->process.hThread);
    if (run->process.hProcess)
        CloseHandle(run->process.hProcess);
    run->process = PROCESS_INFORMATION();
}

bool AnswerMessageBox(HWND box, MessageBoxSeen* seen)
{
    if (!box || IsShortcutDialog(box))
        return false;
    seen->caption = WindowText(box);
    seen->text = DialogItemText(box, 0xFFFF);
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    return true;
}

static void SetCheckBox(HWND dialog, int id, bool ticked)
{
    bool isTicked = SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (isTicked != ticked)
        ClickButton(dialog, id);
}

DWORD RunUtilityPressingOk(bool desktop, bool startMenu)
{
    RunningUtility run;
    if (!StartUtility(&run))
        return (DWORD)-1;
    HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
    // Asked now: once the process has ended, the window is gone.
    bool shown = dialog && IsShortcutDialog(dialog);
    if (shown) {
        SetCheckBox(dialog, IDC_DESKTOP_LINK, desktop);
        SetCheckBox(dialog, IDC_STARTMENU_LINK, startMenu);
        PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    }
    DWORD code = WaitForExitCode(&run, 10000);
    CloseUtility(&run);
    return shown ? code : (DWORD)-2;
}
