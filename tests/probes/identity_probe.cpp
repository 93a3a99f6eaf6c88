// A program whose product identity is written in Shift-JIS: it names the identity's code page,
// or (built with NO_CODE_PAGE) names none, writes one value through each twin and ends, so that
// a test sees which key the registry store names at the process's code page.
#include "setup_helpers.h"

const char ProductBrand[] = "クイルモラ";
const char ProductTitle[] = "テッサベン";
const char ProductExeName[] = "Ravok";
#ifndef NO_CODE_PAGE
const UINT ProductCodePage = 932;
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int written = WriteProductValueW(NULL, L"Wide", REG_SZ, L"w", 0);
    written += WriteProductValue(NULL, "Ansi", REG_SZ, "a", 0);
    return written == 2 ? 0 : 1;
}
