// What an attacker leaves beside a downloaded program under the name of a DLL that the
// program loads at run time: on attach it writes, beside itself, a file naming the program
// it was loaded into. It exports nothing: what the program then asks of it fails (Wine says so
// on its output), which a dialog's theming survives.
#include <windows.h>

static const char MarkerName[] = "planted-library-ran.txt";

// The folder of the given path, with its last backslash; the scan steps over double-byte
// characters, whose second byte may be 0x5C.
static int FolderOf(const char* path, char* folder, size_t folderSize)
{
    const char* end = path;
    for (const char* p = path; *p; p = CharNextA(p))
        if (*p == '\\')
            end = p + 1;
    size_t length = (size_t)(end - path);
    if (length + sizeof MarkerName > folderSize)
        return 0;
    CopyMemory(folder, path, length);
    folder[length] = '\0';
    return 1;
}

static void WriteMarker(HINSTANCE self)
{
    char selfPath[MAX_PATH];
    char host[MAX_PATH];
    char marker[MAX_PATH];
    DWORD selfLength = GetModuleFileNameA(self, selfPath, sizeof selfPath);
    DWORD hostLength = GetModuleFileNameA(NULL, host, sizeof host);
    if (!selfLength || selfLength >= sizeof selfPath || !hostLength || hostLength >= sizeof host)
        return;
    if (!FolderOf(selfPath, marker, sizeof marker))
        return;
    lstrcatA(marker, MarkerName);
    HANDLE file =
        CreateFileA(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, host, hostLength, &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        WriteMarker(self);
    return TRUE;
}
