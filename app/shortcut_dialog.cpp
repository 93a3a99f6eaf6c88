// The shortcut dialog: offers the desktop link and the Start-menu entry and writes the
// ticked ones on OK. A link whose path does not fit, or whose folder the shell does not
// give, is skipped; nothing is reported either way.
#include "app.h"
#include "bounded_text.h"
#include "resource.h"
#include "setup_helpers.h"

#include <shlobj.h>

static void TickCheckBox(HWND dialog, int id)
{
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, BST_CHECKED, 0);
}

static INT_PTR OnInitDialog(HWND dialog)
{
    TickCheckBox(dialog, IDC_DESKTOP_LINK);
    TickCheckBox(dialog, IDC_STARTMENU_LINK);

    char caption[MAX_PATH];
    WCHAR wideCaption[MAX_PATH];
    if (!FormatFits(caption, sizeof caption, "%s ショートカット作成", ProductTitle))
        return TRUE;
    if (ShowsShiftJis())
        SetWindowTextA(dialog, caption);
    else if (WidenShiftJis(caption, wideCaption, ARRAYSIZE(wideCaption)))
        SetWindowTextW(dialog, wideCaption);
    return TRUE;
}

// Writes <folder>\<title>.lnk starting the product's executable, with its icon. A folder to
// be made is made only once both paths fit, so that a skipped link leaves nothing behind.
static void WriteProductLink(const char* folder, BOOL makeFolder)
{
    char linkPath[MAX_PATH];
    char targetPath[MAX_PATH];
    if (!FormatFits(linkPath, sizeof linkPath, "%s\\%s.lnk", folder, ProductTitle))
        return;
    if (!FormatFits(targetPath, sizeof targetPath, "%s\\%s.exe", InstallDir, ProductExeName))
        return;
    if (makeFolder)
        MakeFolderPath(folder);
    WriteShellLink(linkPath, targetPath, ProductTitle, targetPath);
}

static int GetSpecialFolder(HWND dialog, int csidl, char* folder)
{
    folder[0] = '\0';
    return SHGetSpecialFolderPathA(dialog, folder, csidl, TRUE) && folder[0];
}

static void WriteDesktopLink(HWND dialog)
{
    char desktop[MAX_PATH];
    if (GetSpecialFolder(dialog, CSIDL_DESKTOP, desktop))
        WriteProductLink(desktop, FALSE);
}

static void WriteStartMenuLink(HWND dialog)
{
    char programs[MAX_PATH];
    char folder[MAX_PATH];
    if (!GetSpecialFolder(dialog, CSIDL_PROGRAMS, programs))
        return;
    if (!FormatFits(folder, sizeof folder, "%s\\%s\\%s", programs, ProductBrand, ProductTitle))
        return;
    WriteProductLink(folder, TRUE);
}

static INT_PTR OnCommand(HWND dialog, WORD id)
{
    switch (id) {
    case IDOK:
        if (IsDlgButtonChecked(dialog, IDC_DESKTOP_LINK))
            WriteDesktopLink(dialog);
        if (IsDlgButtonChecked(dialog, IDC_STARTMENU_LINK))
            WriteStartMenuLink(dialog);
        EndDialog(dialog, IDOK);
        break;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        break;
    }
    return TRUE;
}

INT_PTR CALLBACK ShortcutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam));
    }
    return FALSE;
}
