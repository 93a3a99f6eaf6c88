// What the tests of the wide operations share: conversions that show what came, folders and
// links named in UTF-16, handle counts, and runs of a test program at another code page.
#ifndef WIDE_SUPPORT_H
#define WIDE_SUPPORT_H

#include <windows.h>

#include <string>
#include <vector>

// The text in the ANSI code page, best fit and all, for messages and comparisons; "" for a
// text that does not convert.
std::string AnsiText(const std::wstring& wide);
// The ANSI text in UTF-16.
std::wstring WideText(const std::string& ansi);

#endif
