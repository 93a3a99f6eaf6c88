// The utility's start-up and owner window, with a dialog of the probe's own in place of the
// shortcut dialog. From inside the process it reads the owner window's class icon and shows,
// as its caption, the icon's resource id and the module it was loaded from.
#include "app.h"

#include <stdio.h>

static void ShowOwnerIcon(HWND dialog)
{
    char caption[MAX_PATH + 16] = "no class icon";
    HICON icon = (HICON)GetClassLongPtrA(GetWindow(dialog, GW_OWNER), GCLP_HICON);
    ICONINFOEXA info = {};
    info.cbSize = sizeof info;
    if (icon && GetIconInfoExA(icon, &info)) {
        snprintf(caption, sizeof caption, "%u\t%s", info.wResID, info.szModName);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    SetWindowTextA(dialog, caption);
}

INT_PTR CALLBACK ShortcutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        ShowOwnerIcon(dialog);
        return TRUE;
    case WM_COMMAND:
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}
