// What the tests and the programs they start take from the shell, without GoogleTest: the
// bench's driver and the link reader build this source themselves.
#ifndef SHELL_SUPPORT_H
#define SHELL_SUPPORT_H

#include <windows.h>

#include <shlobj.h>

#include <string>

// The user's shell folder that csidl names (CSIDL_DESKTOP, CSIDL_PROGRAMS), made when
// missing; "" when the shell gives none.
std::wstring SpecialFolder(int csidl);
// The target as the link's item list names it, which is what the shell starts, into path of
// MAX_PATH units; false when the link has no item list or the list names no path.
bool ItemListPath(IShellLinkW* link, WCHAR* path);

// Makes a shell link object, reached through Link (IShellLinkA, IShellLinkW) as iid names it,
// and returns what use(link) returns; false when the object cannot be made. COM is initialised
// for the call, and ended again, on a thread that had none.
template <typename Link, typename Use> bool WithShellLink(REFIID iid, Use use)
{
    HRESULT init = CoInitialize(NULL);
    Link* link;
    bool done = false;
    if (SUCCEEDED(
            CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, iid, (void**)&link))) {
        done = use(link);
        link->Release();
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return done;
}

#endif
