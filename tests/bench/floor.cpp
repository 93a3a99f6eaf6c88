// The floor of the benchmark: the same dialog, manifest and two links as the utility, in as
// few steps as a program can take. No run-time, no owner window, no single-instance guard,
// no checks; wsprintfA writes at most 1024 characters, so its buffers hold 1025.
// Built a second time with FLOOR_OWNER_WINDOW, it adds the one visible thing the utility
// does beyond that: the owner window with the class icon that gives the taskbar entry.
#include "resource.h"

#include <shlobj.h>
#include <windows.h>

static const CLSID ShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID ShellLinkAInterface = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID PersistFileInterface = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// <install folder>\Ravok.exe
static char Target[1025];

static void SaveLink(const char* folder)
{
    char path[1025];
    WCHAR widePath[MAX_PATH];
    wsprintfA(path, "%s\\Tessaven.lnk", folder);
    MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH);
    IShellLinkA* link;
    IPersistFile* file;
    CoCreateInstance(ShellLinkClass, NULL, CLSCTX_INPROC_SERVER, ShellLinkAInterface,
                     (void**)&link);
    link->SetPath(Target);
    link->SetDescription("Tessaven");
    link->SetIconLocation(Target, 0);
    link->QueryInterface(PersistFileInterface, (void**)&file);
    file->Save(widePath, TRUE);
    file->Release();
    link->Release();
}

static void SaveBothLinks(HWND dialog)
{
    char folder[MAX_PATH];
    char startMenu[1025];
    CoInitialize(NULL);
    SHGetSpecialFolderPathA(dialog, folder, CSIDL_DESKTOP, TRUE);
    SaveLink(folder);
    SHGetSpecialFolderPathA(dialog, folder, CSIDL_PROGRAMS, TRUE);
    wsprintfA(startMenu, "%s\\Quilmora", folder);
    CreateDirectoryA(startMenu, NULL);
    wsprintfA(startMenu, "%s\\Quilmora\\Tessaven", folder);
    CreateDirectoryA(startMenu, NULL);
    SaveLink(startMenu);
    CoUninitialize();
}

static INT_PTR CALLBACK FloorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CheckDlgButton(dialog, IDC_DESKTOP_LINK, BST_CHECKED);
        CheckDlgButton(dialog, IDC_STARTMENU_LINK, BST_CHECKED);
        SetWindowTextA(dialog, "Tessaven ショートカット作成");
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            SaveBothLinks(dialog);
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

static HWND OpenOwnerWindow(HINSTANCE instance)
{
#ifdef FLOOR_OWNER_WINDOW
    WNDCLASSA wc = {};
    wc.style = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.lpszClassName = "RavokShortcut";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(WS_EX_APPWINDOW, wc.lpszClassName, wc.lpszClassName, WS_POPUP, 0,
                                 0, 0, 0, NULL, NULL, instance, NULL);
    ShowWindow(owner, SW_SHOWDEFAULT);
    return owner;
#else
    (void)instance;
    return NULL;
#endif
}

extern "C" __attribute__((force_align_arg_pointer, noreturn)) void WinMainCRTStartup()
{
    char folder[MAX_PATH] = "";
    DWORD size = sizeof folder;
    RegGetValueA(HKEY_CURRENT_USER, "Software\\Quilmora\\Tessaven", "InstallPath", RRF_RT_REG_SZ,
                 NULL, folder, &size);
    wsprintfA(Target, "%s\\Ravok.exe", folder);
    HINSTANCE instance = GetModuleHandleA(NULL);
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SHORTCUT), OpenOwnerWindow(instance),
                    FloorDialogProc, 0);
    ExitProcess(0);
}
