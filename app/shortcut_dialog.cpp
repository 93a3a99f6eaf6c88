// The shortcut dialog: offers the desktop link and the Start-menu entry and writes the
// ticked ones on OK. A link whose path does not fit, or whose folder the shell does not
// give, is skipped; nothing is reported either way.
#include "app.h"
#include "bounded_text.h"
#include "resource.h"
#include "setup_helpers.h"
#include "wide_text.h"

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
    if (SetupHelpers_FormatFits(caption, sizeof caption, "%s ショートカット作成", ProductTitle) &&
        WidenShiftJis(caption, wideCaption, ARRAYSIZE(wideCaption)))
        SetWindowTextW(dialog, wideCaption);
    return TRUE;
}

// Writes <folder>\<title>.lnk starting the product's executable, with its icon. A folder to
// be made is made only once both paths fit, so that a skipped link leaves nothing behind.
static void WriteProductLink(const WCHAR* folder, BOOL makeFolder)
{
    WCHAR title[MAX_PATH];
    WCHAR linkPath[MAX_PATH];
    WCHAR targetPath[MAX_PATH];
    if (!WidenShiftJis(ProductTitle, title, ARRAYSIZE(title)))
        return;
    if (!SetupHelpers_JoinWide(linkPath, ARRAYSIZE(linkPath), folder, L"\\", title, L".lnk",
                               nullptr))
        return;
    if (!ComposeExePath(InstallDir, targetPath, ARRAYSIZE(targetPath)))
        return;
    if (makeFolder)
        MakeFolderPathW(folder);
    WriteShellLinkW(linkPath, targetPath, title, targetPath);
}

// The folder as the shell holds it, in UTF-16: its ANSI form would be a best fit (René
// becomes Rene, another folder) or question marks where the code page has no character.
static int GetSpecialFolder(HWND dialog, int csidl, WCHAR* folder)
{
    folder[0] = L'\0';
    return SHGetSpecialFolderPathW(dialog, folder, csidl, TRUE) && folder[0];
}

static void WriteDesktopLink(HWND dialog)
{
    WCHAR desktop[MAX_PATH];
    if (GetSpecialFolder(dialog, CSIDL_DESKTOP, desktop))
        WriteProductLink(desktop, FALSE);
}

static void WriteStartMenuLink(HWND dialog)
{
    WCHAR programs[MAX_PATH];
    WCHAR brand[MAX_PATH];
    WCHAR title[MAX_PATH];
    WCHAR folder[MAX_PATH];
    if (!GetSpecialFolder(dialog, CSIDL_PROGRAMS, programs))
        return;
    if (!WidenShiftJis(ProductBrand, brand, ARRAYSIZE(brand)) ||
        !WidenShiftJis(ProductTitle, title, ARRAYSIZE(title)))
        return;
    if (!SetupHelpers_JoinWide(folder, ARRAYSIZE(folder), programs, L"\\", brand, L"\\", title,
                               nullptr))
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
