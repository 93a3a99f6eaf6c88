#include "wide_text.h"

#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

int SetupHelpers_CodePageToWide(UINT codePage, const char* text, int length, WCHAR* wide,
                                int wideCount)
{
    if (length == 0)
        return 0;
    if (!text)
        return -1;
    int written =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, length, wide, wideCount);
    return written > 0 ? written : -1;
}

int SetupHelpers_AnsiToWide(const char* text, int length, WCHAR* wide, int wideCount)
{
    return SetupHelpers_CodePageToWide(CP_ACP, text, length, wide, wideCount);
}

WCHAR* SetupHelpers_NewWide(const char* text, int length, int extra, int* units)
{
    // Asked first, so that no text is too long for its buffer.
    int needed = SetupHelpers_AnsiToWide(text, length, NULL, 0);
    if (needed < 0 || needed > INT_MAX - extra)
        return NULL;
    WCHAR* wide = (WCHAR*)malloc((size_t)(needed + extra) * sizeof(WCHAR));
    if (!wide)
        return NULL;
    *units = SetupHelpers_AnsiToWide(text, length, wide, needed);
    return wide;
}

int SetupHelpers_WideToAnsi(const WCHAR* wide, int length, char* text, int textSize)
{
    if (length == 0)
        return 0;
    // UTF-8 has a form for every character, and Windows refuses the no-best-fit flag and the
    // used-default pointer there; what it cannot name is a lone surrogate.
    if (GetACP() == CP_UTF8) {
        int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, text,
                                          textSize, NULL, NULL);
        return written > 0 ? written : -1;
    }
    BOOL usedDefault = FALSE;
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, text, textSize,
                                      NULL, &usedDefault);
    return written > 0 && !usedDefault ? written : -1;
}

int SetupHelpers_JoinWide(WCHAR* buffer, size_t count, ...)
{
    if (count == 0)
        return 0;
    va_list texts;
    va_start(texts, count);
    size_t used = 0;
    int fits = 1;
    for (const WCHAR* text; fits && (text = va_arg(texts, const WCHAR*)) != NULL;) {
        size_t length = wcslen(text);
        fits = length < count - used;
        if (fits) {
            memcpy(buffer + used, text, length * sizeof(WCHAR));
            used += length;
        }
    }
    va_end(texts);
    buffer[fits ? used : 0] = L'\0';
    return fits;
}
