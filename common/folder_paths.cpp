// Folder creation along a path, and paths beside the running executable. Both scans step
// over double-byte characters: the second byte of 表 or ソ is 0x5C, which is no separator.
#include "bounded_text.h"
#include "setup_helpers.h"

#include <string.h>

// The executable's folder without a trailing backslash; empty until looked up.
static char ModuleDir[MAX_PATH];
// The latest result of ModuleRelativePath.
static char ModuleRelativeResult[MAX_PATH];

static int IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

void MakeFolderPath(const char* folderPath)
{
    char path[MAX_PATH];
    size_t length = strlen(folderPath);
    if (length >= sizeof path)
        return;
    memcpy(path, folderPath, length + 1);

    for (char* p = path; *p; p = CharNextA(p)) {
        if (!IsSeparator(*p))
            continue;
        *p = '\0';
        CreateDirectoryA(path, NULL);
        *p = '\\';
    }
    CreateDirectoryA(path, NULL);
}

// Fills ModuleDir; 0 when the executable's path cannot be read whole.
static int LookUpModuleDir()
{
    DWORD length = GetModuleFileNameA(NULL, ModuleDir, sizeof ModuleDir);
    if (length == 0 || length >= sizeof ModuleDir) {
        ModuleDir[0] = '\0';
        return 0;
    }
    char* lastBackslash = ModuleDir;
    for (char* p = ModuleDir; *p; p = CharNextA(p))
        if (*p == '\\')
            lastBackslash = p;
    *lastBackslash = '\0';
    return 1;
}

char* ModuleRelativePath(const char* fileName)
{
    // The name may lie in the previous result, which the composition overwrites.
    char name[MAX_PATH];
    if (!FormatFits(name, sizeof name, "%s", fileName) || (!ModuleDir[0] && !LookUpModuleDir())) {
        ModuleRelativeResult[0] = '\0';
        return ModuleRelativeResult;
    }
    FormatFits(ModuleRelativeResult, sizeof ModuleRelativeResult, "%s\\%s", ModuleDir, name);
    return ModuleRelativeResult;
}
