#include "wide_support.h"

std::string AnsiText(const std::wstring& wide)
{
    int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, NULL, 0, NULL, NULL);
    if (length <= 0)
        return "";
    std::string ansi(length - 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], length, NULL, NULL);
    return ansi;
}

std::wstring WideText(const std::string& ansi)
{
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, NULL, 0);
    if (length <= 0)
        return L"";
    std::wstring wide(length - 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], length);
    return wide;
}
