// What the unit and end-to-end tests share: paths of the build, scratch folders, the
// product's registry value, reading links back, and driving the real utility.
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <windows.h>

#include <string>
#include <vector>

// --- Paths and files -------------------------------------------------------------------------

// The path in the ANSI code page exactly, no best fit; "" where the code page cannot write it.
std::string ExactAnsiPath(const std::wstring& path);
// This program's path in the ANSI code page: its short name where the code page cannot write the
// long one (a kit unpacked into a folder named in another script); "" when neither fits.
std::string OwnPath();
// A path below the build folder, e.g. BuildPath("bin\\RavokShortcut.exe").
std::string BuildPath(const char* relative);
// The same path as Windows names it, in UTF-16 (relative is ASCII), which is no short name.
std::wstring BuildPathW(const char* relative);
// A fresh, empty scratch folder C:\tests\<name>.
std::string ScratchFolder(const char* name);
bool RemoveTree(const std::string& path);
// Makes the folder and the folders on its way; true when it stands.
bool MakeFolders(const std::string& folder);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
bool WriteTextFile(const std::string& path, const char* text);
// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
bool CopyFixture(const char* fixtureName, const std::string& destination);
// The names in a folder, sorted; empty when the folder does not exist.
std::vector<std::string> FolderEntries(const std::string& folder);

// --- The product's registry value ------------------------------------------------------------

// The bytes and a nonzero unit after them: the platform's writes take a zero unit right after
// a string's bytes for its terminator and store it as well.
std::string FollowedByNonzeroUnit(const void* data, DWORD size);
// Stores InstallPath under HKCU\Software\Quilmora\Tessaven with exactly these bytes.
bool SetInstallPathValue(DWORD type, const void* data, DWORD size);
bool SetInstallPath(const std::string& folder);
// Removes HKCU\Software\Quilmora with all below it.
void RemoveBrandKey();

// A stand-in product installed in a scratch folder, registered in the registry.
std::string InstallStandIn(const char* scratchName);

// --- The user's shell folders ----------------------------------------------------------------

std::string DesktopFolder();
std::string ProgramsFolder();
std::string DesktopLinkPath();
std::string StartMenuLinkPath();
// Removes both links and the Start-menu brand folder.
void RemoveProductLinks();

// --- Reading links back ----------------------------------------------------------------------

struct LinkFields {
    std::string path;
    std::string description;
    std::string arguments;
    std::string workingDirectory;
    std::string iconPath;
    int iconIndex;
    int showCommand;
};

// Through the platform's shell link object (IPersistFile::Load); needs no COM on the thread.
bool ReadLinkThroughShell(const std::string& linkPath, LinkFields* fields);
// The show command as stored in the link's header (offset 0x3C).
int LinkHeaderShowCommand(const std::string& linkPath);
// Whether the checks that run on Wine's Unix side can: lnkinfo, the Unix shell, the prefix's
// drive mappings. On Windows, or in a prefix whose drives do not reach the Unix root, false, and
// why says what is missing.
bool UnixSideAvailable(const char** why);
// Whether the ANSI code page is 932, which the tests' Japanese texts are in; false, and why
// names the code page it is instead.
bool AnsiCodePageIs932(const char** why);
// Ends the test as skipped, with the reason, unless the check (one of the two above) holds.
#define SKIP_UNLESS(check)                                                                         \
    do {                                                                                           \
        const char* skipReason = "";                                                               \
        if (!check(&skipReason))                                                                   \
            GTEST_SKIP() << skipReason;                                                            \
    } while (0)
// The Unix path of a Windows path; empty outside Wine.
std::string UnixPath(const std::wstring& windowsPath);
// Starts a Unix command line (UTF-8). Wine hands back no handle to wait on: wait for its effect.
bool StartUnixCommand(const std::string& command);
// The report of the independent reader lnkinfo, run on the Unix side; empty on failure.
std::string LnkInfoReport(const std::string& linkPath);
// The same in the UTF-8 that lnkinfo writes, for a link that any code page may fail to name.
std::string LnkInfoReportUtf8(const std::wstring& linkPath);
// A value of lnkinfo's report, such as "Description" or "Icon location"; empty when absent.
std::string LnkInfoValue(const std::string& report, const char* name);
// Reads the link both ways and expects the six properties every link of ours has: target,
// description, icon at index 0, no arguments, no working directory, shown normally.
void ExpectLink(const std::string& linkPath, const std::string& target, const char* description,
                const std::string& icon);

// --- Driving the utility ---------------------------------------------------------------------

// A started program. Going out of scope, as when a failing assertion returns early, it ends
// the process if it still runs: a window left up would hold the test's output open, and the
// test would wait for CTest's timeout instead of failing at once.
struct RunningUtility {
    PROCESS_INFORMATION process = {};
    RunningUtility() = default;
    RunningUtility(const RunningUtility&) = delete;
    RunningUtility& operator=(const RunningUtility&) = delete;
    ~RunningUtility();
};

// The build's exe, or the one that the variable UTILITY_EXE names; creationFlags as
// CreateProcessA takes them, e.g. CREATE_SUSPENDED; startupFlags and showWindow as
// STARTUPINFOA's dwFlags and wShowWindow.
bool StartUtility(RunningUtility* run, DWORD creationFlags = 0, DWORD startupFlags = 0,
                  WORD showWindow = SW_HIDE);
// The utility's name as a copy run elevated or by another user holds it: with a DACL that
// grants this user nothing. NULL when it cannot be made.
HANDLE HoldNameThisUserMayNotOpen();
// Starts exe with the arguments: a copy of the utility, a probe.
bool StartProgram(RunningUtility* run, const std::string& exe, const std::string& arguments = "");
// A top-level window of the process: any, or with className one of that class, visible or
// (shownOnly false) not.
HWND FindProcessWindow(DWORD processId, const char* className, bool shownOnly = true);
// The first top-level window of the process of className, visible or (shownOnly false)
// not, or NULL once the process has ended or the time is up.
HWND WaitForProcessWindow(DWORD processId, const char* className, bool shownOnly, DWORD timeoutMs);
// The first visible top-level dialog window of the process, or NULL once the process has
// ended or the time is up.
HWND WaitForProcessDialog(DWORD processId, DWORD timeoutMs);
bool IsShortcutDialog(HWND window);
std::string WindowText(HWND window);
std::string DialogItemText(HWND dialog, int id);
// Presses a button as a click would (BM_CLICK).
void ClickButton(HWND dialog, int id);
void PressEscape(HWND dialog);
void PressCloseBox(HWND dialog);
// The exit code, or STILL_ACTIVE when the process has not ended in time (it is then killed).
DWORD WaitForExitCode(RunningUtility* run, DWORD timeoutMs);
void CloseUtility(RunningUtility* run);

// The message box's caption and text, pressed OK; returns false when no box came.
struct MessageBoxSeen {
    std::string caption;
    std::string text;
};
bool AnswerMessageBox(HWND box, MessageBoxSeen* seen);

// Runs the utility, presses OK in its dialog with the boxes as given; returns the exit code,
// (DWORD)-1 when it could not start and (DWORD)-2 when no dialog came.
DWORD RunUtilityPressingOk(bool desktop, bool startMenu);

#endif
