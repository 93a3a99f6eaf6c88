// The texts the utility shows are Shift-JIS. Where the process's ANSI code page is another,
// the ANSI interfaces would turn them to mojibake, so they go through the Unicode ones.
#include "app.h"

int ShowsShiftJis()
{
    return GetACP() == 932;
}

int WidenShiftJis(const char* text, WCHAR* buffer, int count)
{
    if (MultiByteToWideChar(932, 0, text, -1, buffer, count))
        return 1;
    buffer[0] = L'\0';
    return 0;
}
