// Lossless conversions between the process's ANSI code page and UTF-16, and bounded joining
// of UTF-16 texts. A text that the code page cannot name exactly is refused, never
// best-fitted: a best fit names another file, folder or value. The names carry the library's
// prefix: a program that links the helpers may have functions of these plain names.
#ifndef WIDE_TEXT_H
#define WIDE_TEXT_H

#include <windows.h>

// Converts length bytes of text (-1: up to and with its terminator) into wide, which holds
// wideCount units. Returns the units written; -1 when text is null, a byte sequence is invalid
// in the code page or the result does not fit.
int SetupHelpers_AnsiToWide(const char* text, int length, WCHAR* wide, int wideCount);
// The same from the given code page.
int SetupHelpers_CodePageToWide(UINT codePage, const char* text, int length, WCHAR* wide,
                                int wideCount);
// The same into a block from malloc sized from the text, with room for extra more units after
// the converted ones, which *units receives. NULL when a byte sequence is invalid or there is
// no memory; the caller frees the block.
WCHAR* SetupHelpers_NewWide(const char* text, int length, int extra, int* units);
// Converts length units of wide (-1: up to and with its terminator) into text, which holds
// textSize bytes. Returns the bytes written; -1 when the code page has no exact form for a
// character or the result does not fit.
int SetupHelpers_WideToAnsi(const WCHAR* wide, int length, char* text, int textSize);
// Joins the texts up to the terminating NULL into buffer, which holds count units. Returns 1
// when the whole fit, else 0 with buffer holding "" (untouched when count is 0). The last text
// must be nullptr; none may lie in buffer.
int SetupHelpers_JoinWide(WCHAR* buffer, size_t count, ...) __attribute__((sentinel));
// Whether the unit separates the levels of a UTF-16 path: Windows takes '/' as well as '\\'.
static inline int SetupHelpers_IsSeparator(WCHAR c)
{
    return c == L'\\' || c == L'/';
}

#endif
