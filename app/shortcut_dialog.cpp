// The shortcut dialog: offers the desktop link and the Start-menu entry and writes the
// ticked ones on OK. A link whose path does not fit, or whose folder the shell does not
// give, is skipped; nothing is reported either way.
#include "app.h"
#include "bounded_text.h"
#include "resource.h"
#include "setup_helpers.h"
#include "wide_text.h"

#include <commctrl.h>
#include <shlobj.h>

static void TickCheckBox(HWND dialog, int id)
{
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, BST_CHECKED, 0);
}

typedef int(WINAPI* GetObjectFunction)(HANDLE, int, LPVOID);
typedef HGDIOBJ(WINAPI* SelectObjectFunction)(HDC, HGDIOBJ);
typedef int(WINAPI* GetTextFaceFunction)(HDC, int, LPWSTR);

// The three text calls of gdi32, which user32 has loaded in every window's process. Looked up,
// not imported: under Wine the import alone made the process 0.7 MiB larger in private memory,
// the calls made or not. tools/check-imports reads only the import table and cannot see these
// names; a name that does not resolve leaves a text cut where the template's font is missing,
// which dialog_font_test fails, and each name has a planted fault of its own.
struct FaceCalls {
    GetObjectFunction getObject;
    SelectObjectFunction selectObject;
    GetTextFaceFunction getTextFace;
};

static int FindFaceCalls(FaceCalls* calls)
{
    HMODULE gdi = GetModuleHandleA("gdi32.dll");
    if (!gdi)
        return 0;
    calls->getObject = (GetObjectFunction)(void*)GetProcAddress(gdi, "GetObjectW");
    calls->selectObject = (SelectObjectFunction)(void*)GetProcAddress(gdi, "SelectObject");
    calls->getTextFace = (GetTextFaceFunction)(void*)GetProcAddress(gdi, "GetTextFaceW");
    return calls->getObject && calls->selectObject && calls->getTextFace;
}

// Whether the font that the dialog got is another face than the one its template names, as
// where that font is not installed and the platform fell back to whatever covers the code page.
static int TemplateFaceMissing(HWND dialog)
{
    FaceCalls calls;
    HFONT font = (HFONT)SendMessageW(dialog, WM_GETFONT, 0, 0);
    LOGFONTW named = {};
    if (!font || !FindFaceCalls(&calls) || !calls.getObject(font, sizeof named, &named))
        return 0;
    WCHAR selected[LF_FACESIZE] = L"";
    HDC dc = GetDC(dialog);
    if (!dc)
        return 0;
    HGDIOBJ previous = calls.selectObject(dc, font);
    int found = calls.getTextFace(dc, ARRAYSIZE(selected), selected);
    calls.selectObject(dc, previous);
    ReleaseDC(dialog, dc);
    return found && lstrcmpiW(named.lfFaceName, selected) != 0;
}

// The control's rectangle in the dialog's client coordinates.
static RECT ControlRect(HWND dialog, HWND control)
{
    RECT rect = {};
    GetWindowRect(control, &rect);
    MapWindowPoints(NULL, dialog, (POINT*)&rect, 2);
    return rect;
}

// How far right the control may reach: the nearest control beside it in its rows, less a
// gap, or else the dialog's edge, as far in as the control stands from the left edge.
static LONG RightLimit(HWND dialog, HWND control)
{
    RECT gap = {0, 0, 4, 0};
    MapDialogRect(dialog, &gap);
    RECT own = ControlRect(dialog, control);
    RECT client = {};
    GetClientRect(dialog, &client);
    LONG limit = client.right - own.left;
    for (HWND other = GetWindow(dialog, GW_CHILD); other; other = GetWindow(other, GW_HWNDNEXT)) {
        RECT rect = ControlRect(dialog, other);
        if (other != control && rect.left >= own.right && rect.top < own.bottom &&
            rect.bottom > own.top && rect.left - gap.right < limit)
            limit = rect.left - gap.right;
    }
    return limit;
}

// The template's sizes fit its own font. In a face with other widths a text may be cut: such a
// control is made as wide as the platform says its text needs, where the dialog has room.
static void FitTextsToFallbackFace(HWND dialog)
{
    if (!TemplateFaceMissing(dialog))
        return;
    for (HWND control = GetWindow(dialog, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT)) {
        SIZE needed = {};
        if (!SendMessageW(control, BCM_GETIDEALSIZE, 0, (LPARAM)&needed))
            continue;
        RECT rect = ControlRect(dialog, control);
        if (needed.cx <= rect.right - rect.left)
            continue;
        LONG room = RightLimit(dialog, control) - rect.left;
        LONG width = needed.cx < room ? needed.cx : room;
        if (width > rect.right - rect.left)
            SetWindowPos(control, NULL, 0, 0, width, rect.bottom - rect.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

static INT_PTR OnInitDialog(HWND dialog)
{
    TickCheckBox(dialog, IDC_DESKTOP_LINK);
    TickCheckBox(dialog, IDC_STARTMENU_LINK);
    FitTextsToFallbackFace(dialog);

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
