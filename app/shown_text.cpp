// The texts the utility shows are Shift-JIS. They go through the Unicode interfaces, so that
// they read the same whatever the process's ANSI code page.
#include "app.h"

int WidenShiftJis(const char* text, WCHAR* buffer, int count)
{
    if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, buffer, count))
        return 1;
    buffer[0] = L'\0';
    return 0;
}
