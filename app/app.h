// What the utility's sources share.
#ifndef APP_H
#define APP_H

#include <windows.h>

// The product's install directory as read from the registry; filled before the dialog opens.
extern char InstallDir[MAX_PATH];

// True where the ANSI code page is 932: the shown texts then go through the ANSI interfaces.
int ShowsShiftJis();
// Converts a Shift-JIS text into buffer (count characters); 0, with buffer holding "", when it
// does not fit.
int WidenShiftJis(const char* text, WCHAR* buffer, int count);

INT_PTR CALLBACK ShortcutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
