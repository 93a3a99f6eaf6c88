// Starting another program, and the shell's folder-browse dialog, both through the platform's
// UTF-16 interfaces; the ANSI operations convert losslessly and run the same code. Neither
// initialises COM: the shell operations use the calling thread's COM as they find it.
#include "setup_helpers.h"
#include "wide_text.h"

#include <shlobj.h>
#include <stdlib.h>
#include <string.h>

// commandLine is the caller's own copy: CreateProcessW may write into it.
static void StartAndWaitIdle(WCHAR* commandLine)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi))
        return;
    CloseHandle(pi.hThread);
    WaitForInputIdle(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
}

void LaunchAndWaitIdleW(const WCHAR* commandLine)
{
    if (!commandLine)
        return;
    size_t bytes = (wcslen(commandLine) + 1) * sizeof(WCHAR);
    WCHAR* copy = (WCHAR*)malloc(bytes);
    if (!copy)
        return;
    memcpy(copy, commandLine, bytes);
    StartAndWaitIdle(copy);
    free(copy);
}

void LaunchAndWaitIdle(const char* commandLine)
{
    int units;
    WCHAR* wide = SetupHelpers_NewWide(commandLine, -1, 0, &units);
    if (!wide)
        return;
    StartAndWaitIdle(wide);
    free(wide);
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

// Shows the dialog. 0 when the user cancelled; 1 when a folder was confirmed, with its path in
// path, or path empty when the choice has no file-system path.
static int BrowseForFolder(HWND owner, const WCHAR* prompt, WCHAR (&path)[MAX_PATH])
{
    IMalloc* allocator = ShellAllocator();
    // First the dialog's display name of the folder, then the folder's path.
    BROWSEINFOW browse;
    browse.hwndOwner = owner;
    browse.pidlRoot = NULL;
    browse.pszDisplayName = path;
    browse.lpszTitle = prompt;
    browse.ulFlags = BIF_RETURNONLYFSDIRS;
    browse.lpfn = NULL;
    browse.lParam = 0;
    browse.iImage = 0;
    LPITEMIDLIST chosen = SHBrowseForFolderW(&browse);
    if (!chosen) {
        if (allocator)
            allocator->Release();
        return 0;
    }
    if (!SHGetPathFromIDListW(chosen, path))
        path[0] = L'\0';
    // The shell's allocator is COM's task allocator: without the one, the other frees the list.
    if (allocator) {
        allocator->Free(chosen);
        allocator->Release();
    } else {
        CoTaskMemFree(chosen);
    }
    return 1;
}

int PickFolderW(HWND owner, WCHAR* chosenPath, const WCHAR* prompt)
{
    WCHAR path[MAX_PATH];
    if (!chosenPath || !BrowseForFolder(owner, prompt, path))
        return 0;
    if (path[0])
        memcpy(chosenPath, path, (wcslen(path) + 1) * sizeof(WCHAR));
    return 1;
}

int PickFolder(HWND owner, char* chosenPath, const char* prompt)
{
    int units;
    if (!chosenPath)
        return 0;
    WCHAR* widePrompt = prompt ? SetupHelpers_NewWide(prompt, -1, 0, &units) : NULL;
    if (prompt && !widePrompt)
        return 0;
    WCHAR path[MAX_PATH];
    int confirmed = BrowseForFolder(owner, widePrompt, path);
    free(widePrompt);
    // A folder that the code page cannot name exactly, or not within 259 bytes, has no path
    // that this caller could open: a look-alike would name another folder or none.
    char ansiPath[MAX_PATH];
    if (confirmed && path[0] && SetupHelpers_WideToAnsi(path, -1, ansiPath, sizeof ansiPath) > 0)
        memcpy(chosenPath, ansiPath, strlen(ansiPath) + 1);
    return confirmed;
}
