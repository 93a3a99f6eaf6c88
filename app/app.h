// What the utility's sources share.
#ifndef APP_H
#define APP_H

#include <windows.h>

// The product's install directory as read from the registry; filled before the dialog opens.
extern WCHAR InstallDir[MAX_PATH];

// Converts a Shift-JIS text into buffer (count characters); 0, with buffer holding "", when it
// does not fit.
int WidenShiftJis(const char* text, WCHAR* buffer, int count);

// <folder>\<exe name>.exe into exePath (count characters); 0, with exePath holding "", when it
// does not fit.
int ComposeExePath(const WCHAR* folder, WCHAR* exePath, size_t count);

INT_PTR CALLBACK ShortcutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
