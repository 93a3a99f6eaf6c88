#include "bounded_text.h"

#include <stdio.h>

// msvcrt's own formatter: the C99 vsnprintf that mingw-w64 puts in its place for C++ code
// is a printf implementation of its own and triples the size of the utility. It returns -1,
// or the size itself with no terminator, when the text does not fit.
int SetupHelpers_FormatCut(char* buffer, size_t size, const char* format, va_list args)
{
    if (size == 0)
        return 0;
    int wanted = _vsnprintf(buffer, size, format, args);
    if (wanted >= 0 && (size_t)wanted < size)
        return 1;
    buffer[size - 1] = '\0';
    return 0;
}

int SetupHelpers_FormatFits(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int fits = SetupHelpers_FormatCut(buffer, size, format, args);
    va_end(args);
    if (!fits && size > 0)
        buffer[0] = '\0';
    return fits;
}
