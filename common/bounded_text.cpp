#include "bounded_text.h"

#include <stdarg.h>
#include <stdio.h>

int FormatFits(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int wanted = vsnprintf(buffer, size, format, args);
    va_end(args);
    if (wanted >= 0 && (size_t)wanted < size)
        return 1;
    if (size > 0)
        buffer[0] = '\0';
    return 0;
}
