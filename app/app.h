// What the utility's two sources share.
#ifndef APP_H
#define APP_H

#include <windows.h>

// The product's install directory as read from the registry; filled before the dialog opens.
extern char InstallDir[MAX_PATH];

INT_PTR CALLBACK ShortcutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
