// Starting another program, and the shell's folder-browse dialog. Neither initialises COM:
// the shell operations use the calling thread's COM as they find it.
#include "setup_helpers.h"

#include <shlobj.h>
#include <string.h>

void LaunchAndWaitIdle(const char* commandLine)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // The ANSI form converts the command line and never writes to it.
    if (!CreateProcessA(NULL, (char*)commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi))
        return;
    CloseHandle(pi.hThread);
    WaitForInputIdle(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
}

// The shell's allocator, or NULL when the shell gives none.
static IMalloc* ShellAllocator()
{
    IMalloc* allocator = NULL;
    if (FAILED(SHGetMalloc(&allocator)))
        return NULL;
    return allocator;
}

void FreeShellMemory(void* block)
{
    IMalloc* allocator = ShellAllocator();
    if (!allocator)
        return;
    allocator->Free(block);
    allocator->Release();
}

int PickFolder(HWND owner, char* chosenPath, const char* prompt)
{
    IMalloc* allocator = ShellAllocator();
    // First the dialog's display name of the folder, then the folder's path.
    char path[MAX_PATH];
    BROWSEINFOA browse;
    browse.hwndOwner = owner;
    browse.pidlRoot = NULL;
    browse.pszDisplayName = path;
    browse.lpszTitle = prompt;
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    browse.lpfn = NULL;
    browse.lParam = 0;
    browse.iImage = 0;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
    if (!chosen) {
        if (allocator)
            allocator->Release();
        return 0;
    }
    if (SHGetPathFromIDListA(chosen, path))
        memcpy(chosenPath, path, strlen(path) + 1);
    if (allocator) {
        allocator->Free(chosen);
        allocator->Release();
    }
    return 1;
}
