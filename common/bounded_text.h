// Bounded formatting for the helpers and the utility, all through msvcrt's formatter.
#ifndef BOUNDED_TEXT_H
#define BOUNDED_TEXT_H

#include <stdarg.h>
#include <stddef.h>

// Formats into buffer, which always ends up terminated; returns 1 when the whole text fit,
// else 0 with buffer holding the text's first size - 1 bytes.
int SetupHelpers_FormatCut(char* buffer, size_t size, const char* format, va_list args);
// Formats into buffer; returns 1 when the whole text fit, else 0 with buffer holding "".
int SetupHelpers_FormatFits(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
