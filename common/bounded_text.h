// Bounded formatting for the helpers and the utility: a text that does not fit is refused.
#ifndef BOUNDED_TEXT_H
#define BOUNDED_TEXT_H

#include <stddef.h>

// Formats into buffer; returns 1 when the whole text fit, else 0 with buffer holding "".
int FormatFits(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
