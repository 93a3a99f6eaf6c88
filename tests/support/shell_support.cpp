// What the tests and the programs they start take from the shell.
#include "shell_support.h"

std::wstring SpecialFolder(int csidl)
{
    WCHAR folder[MAX_PATH] = L"";
    SHGetSpecialFolderPathW(NULL, folder, csidl, TRUE);
    return folder;
}

bool ItemListPath(IShellLinkW* link, WCHAR* path)
{
    PIDLIST_ABSOLUTE items = NULL;
    if (FAILED(link->GetIDList(&items)) || !items)
        return false;
    bool found = SHGetPathFromIDListW(items, path) != FALSE;
    CoTaskMemFree(items);
    return found;
}
