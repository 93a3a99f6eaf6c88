// Start-up of the shortcut utility: one copy at a time, an owner window that gives the
// program its taskbar entry, and the check that the product is installed.
#include "app.h"
#include "resource.h"
#include "setup_helpers.h"
#include "wide_text.h"

#include <string.h>
#include <wchar.h>

// Name of the single-instance mutex, and class and title of the owner window.
static const char InstanceName[] = "RavokShortcut";

// Owned from start-up to the end; the end of the process closes it.
static HANDLE InstanceMutex;

WCHAR InstallDir[MAX_PATH];

static LRESULT CALLBACK OwnerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static BOOL AnotherCopyRuns(const char* name)
{
    // Looks at the name, and once more after a refused create.
    for (BOOL createRefused = FALSE;; createRefused = TRUE) {
        HANDLE existing = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
        if (existing) {
            CloseHandle(existing);
            return TRUE;
        }
        // The name exists but this user may not open it: a copy running elevated or as
        // another user made it.
        if (GetLastError() == ERROR_ACCESS_DENIED)
            return TRUE;
        // Still no name after a refused create: this token may not make named objects (a
        // sandbox). Run unguarded, as when the create fails for another reason.
        if (createRefused)
            return FALSE;
        InstanceMutex = CreateMutexA(NULL, TRUE, name);
        DWORD error = GetLastError();
        // Refused: a copy running elevated or as another user made the name in the same
        // instant, after the open, or this token may not make it.
        if (!InstanceMutex && error == ERROR_ACCESS_DENIED)
            continue;
        if (error == ERROR_ALREADY_EXISTS) {
            // Started in the same instant as another copy, which made the name first.
            CloseHandle(InstanceMutex);
            InstanceMutex = NULL;
            return TRUE;
        }
        return FALSE;
    }
}

static HWND OpenInstanceWindow(const char* name, HINSTANCE instance, int showCommand)
{
    if (AnotherCopyRuns(name))
        return NULL;

    WNDCLASSA wc = {};
    wc.style = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = OwnerWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc))
        return NULL;

    HWND window = CreateWindowExA(WS_EX_APPWINDOW, name, name, WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                                  instance, NULL);
    if (!window)
        return NULL;
    ShowWindow(window, showCommand);
    return window;
}

// A drive letter and a separator, or a server's two separators: a relative path would name
// a folder below wherever the utility happened to be started.
static int IsRootedPath(const WCHAR* path)
{
    WCHAR drive = (WCHAR)(path[0] | 0x20);
    int fromDrive =
        drive >= L'a' && drive <= L'z' && path[1] == L':' && SetupHelpers_IsSeparator(path[2]);
    int fromServer = SetupHelpers_IsSeparator(path[0]) && SetupHelpers_IsSeparator(path[1]);
    return fromDrive || fromServer;
}

int ComposeExePath(const WCHAR* folder, WCHAR* exePath, size_t count)
{
    WCHAR exeName[MAX_PATH];
    return WidenShiftJis(ProductExeName, exeName, ARRAYSIZE(exeName)) &&
           SetupHelpers_JoinWide(exePath, count, folder, L"\\", exeName, L".exe", nullptr);
}

// The value's UTF-16 units when they name a folder by themselves; else its bytes, as a path in
// the ANSI code page (a REG_BINARY value holds them so). Never both: a drive letter or a
// separator as a UTF-16 unit has a zero high byte, which ends the ANSI text after one byte.
static int ReadInstallPath(WCHAR (&path)[MAX_PATH])
{
    WCHAR units[MAX_PATH] = {};
    if (ReadProductValueW(NULL, L"InstallPath", units) && wmemchr(units, L'\0', MAX_PATH) &&
        IsRootedPath(units)) {
        memcpy(path, units, sizeof path);
        return 1;
    }
    char bytes[MAX_PATH] = {};
    return ReadProductValue(NULL, "InstallPath", bytes) && memchr(bytes, '\0', sizeof bytes) &&
           SetupHelpers_AnsiToWide(bytes, -1, path, MAX_PATH) > 0 && IsRootedPath(path);
}

// Reads the install directory into InstallDir and composes the executable's path, all in
// UTF-16: a folder that the ANSI code page cannot name is still found. A value that does not
// fit, with or without its terminator, or that names no folder by itself, counts as no product.
static int ReadInstallDir(WCHAR* exePath, size_t count)
{
    WCHAR value[MAX_PATH];
    if (!ReadInstallPath(value))
        return 0;
    if (!ComposeExePath(value, exePath, count))
        return 0;
    memcpy(InstallDir, value, sizeof InstallDir);
    return 1;
}

// Share everything: a running product is held open by the loader with read sharing.
static int FileOpensForReading(const WCHAR* path)
{
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(file);
    return 1;
}

// A Unicode dialog takes the template's texts as they are; an ANSI one would pass them
// through the ANSI code page.
static void RunShortcutDialog(HINSTANCE instance, HWND owner)
{
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SHORTCUT), owner, ShortcutDialogProc, 0);
}

static void ShowNotInstalled(HWND owner)
{
    static const char text[] = "Tessavenがインストールされていません。";
    static const char caption[] = "エラー";
    WCHAR wideText[sizeof text];
    WCHAR wideCaption[sizeof caption];
    if (WidenShiftJis(text, wideText, ARRAYSIZE(wideText)) &&
        WidenShiftJis(caption, wideCaption, ARRAYSIZE(wideCaption)))
        MessageBoxW(owner, wideText, wideCaption, MB_OK);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    HWND owner = OpenInstanceWindow(InstanceName, instance, showCommand);
    if (!owner)
        return 0;

    WCHAR exePath[MAX_PATH];
    if (ReadInstallDir(exePath, ARRAYSIZE(exePath)) && FileOpensForReading(exePath))
        RunShortcutDialog(instance, owner);
    else
        ShowNotInstalled(owner);

    ReleaseMutex(InstanceMutex);
    return 0;
}
