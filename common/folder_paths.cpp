// Folder creation along a path, and paths beside the running executable. The work is done in
// UTF-16, where no unit of a character is taken for a separator; the ANSI operations convert
// losslessly and run the wide ones.
#include "setup_helpers.h"
#include "wide_text.h"

#include <string.h>

// The executable's folder without a trailing backslash; empty until looked up.
static WCHAR ModuleDir[MAX_PATH];
// The latest result of ModuleRelativePathW.
static WCHAR WideModuleRelativeResult[MAX_PATH];
// The latest result of ModuleRelativePath.
static char ModuleRelativeResult[MAX_PATH];

void MakeFolderPathW(const WCHAR* folderPath)
{
    WCHAR path[MAX_PATH];
    if (!folderPath)
        return;
    size_t length = wcslen(folderPath);
    if (length >= ARRAYSIZE(path))
        return;
    memcpy(path, folderPath, (length + 1) * sizeof(WCHAR));

    for (WCHAR* p = path; *p; p++) {
        if (!SetupHelpers_IsSeparator(*p))
            continue;
        *p = L'\0';
        CreateDirectoryW(path, NULL);
        *p = L'\\';
    }
    CreateDirectoryW(path, NULL);
}

void MakeFolderPath(const char* folderPath)
{
    // Over 259 bytes creates nothing, whatever its units would come to.
    WCHAR path[MAX_PATH];
    if (!folderPath || strlen(folderPath) >= MAX_PATH ||
        SetupHelpers_AnsiToWide(folderPath, -1, path, ARRAYSIZE(path)) < 0)
        return;
    MakeFolderPathW(path);
}

// Fills ModuleDir; 0 when the executable's path cannot be read whole.
static int LookUpModuleDir()
{
    DWORD length = GetModuleFileNameW(NULL, ModuleDir, ARRAYSIZE(ModuleDir));
    if (length == 0 || length >= ARRAYSIZE(ModuleDir)) {
        ModuleDir[0] = L'\0';
        return 0;
    }
    WCHAR* lastBackslash = wcsrchr(ModuleDir, L'\\');
    *(lastBackslash ? lastBackslash : ModuleDir) = L'\0';
    return 1;
}

// The executable's folder, '\' and name into path; empty when that does not fit. name may
// not lie in path.
static void JoinModulePath(const WCHAR* name, WCHAR (&path)[MAX_PATH])
{
    if ((!ModuleDir[0] && !LookUpModuleDir()) ||
        !SetupHelpers_JoinWide(path, ARRAYSIZE(path), ModuleDir, L"\\", name, nullptr))
        path[0] = L'\0';
}

WCHAR* ModuleRelativePathW(const WCHAR* fileName)
{
    // The name may lie in the previous result, which the composition overwrites.
    // A null name is refused, as the ANSI twin's conversion refuses it.
    WCHAR name[MAX_PATH];
    if (!fileName || !SetupHelpers_JoinWide(name, ARRAYSIZE(name), fileName, nullptr)) {
        WideModuleRelativeResult[0] = L'\0';
        return WideModuleRelativeResult;
    }
    JoinModulePath(name, WideModuleRelativeResult);
    return WideModuleRelativeResult;
}

char* ModuleRelativePath(const char* fileName)
{
    // Converted first: the name may lie in the previous result.
    WCHAR name[MAX_PATH];
    WCHAR path[MAX_PATH];
    path[0] = L'\0';
    if (SetupHelpers_AnsiToWide(fileName, -1, name, ARRAYSIZE(name)) >= 0)
        JoinModulePath(name, path);
    if (SetupHelpers_WideToAnsi(path, -1, ModuleRelativeResult, sizeof ModuleRelativeResult) < 0)
        ModuleRelativeResult[0] = '\0';
    return ModuleRelativeResult;
}
