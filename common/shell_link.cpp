// Shell link files, written by the platform's shell link object through its UTF-16 interface
// and read back, so that no link is left that starts another file than its target; the ANSI
// operation converts its texts losslessly and runs the wide one.
#include "setup_helpers.h"
#include "wide_text.h"

#include <commctrl.h>
#include <shlobj.h>

// The three identities used here, defined locally: the import library of all GUIDs is large.
static const CLSID ShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID ShellLinkWInterface = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID PersistFileInterface = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

static void SetLinkProperties(IShellLinkW* link, const WCHAR* targetPath, const WCHAR* description,
                              const WCHAR* iconPath)
{
    link->SetPath(targetPath);
    link->SetDescription(description);
    link->SetArguments(L"");
    link->SetWorkingDirectory(L"");
    link->SetIconLocation(iconPath, 0);
    link->SetShowCmd(SW_SHOWNORMAL);
}

// The target that a shell starting the link takes: the path of the link loaded from its file,
// with GetPath's result (S_FALSE: the link has no path).
static HRESULT LoadedPath(const WCHAR* linkPath, WCHAR* path)
{
    IShellLinkW* link;
    if (CoCreateInstance(ShellLinkClass, NULL, CLSCTX_INPROC_SERVER, ShellLinkWInterface,
                         (void**)&link) != S_OK)
        return E_FAIL;
    HRESULT read = E_FAIL;
    IPersistFile* stored;
    if (link->QueryInterface(PersistFileInterface, (void**)&stored) == S_OK) {
        if (stored->Load(linkPath, STGM_READ) == S_OK)
            read = link->GetPath(path, MAX_PATH, NULL, 0);
        stored->Release();
    }
    link->Release();
    return read;
}

// Whether the saved file names the path the link object holds, character for character.
static int SavedExactly(IShellLinkW* link, const WCHAR* linkPath, WCHAR* held)
{
    WCHAR loaded[MAX_PATH] = L"";
    held[0] = L'\0';
    HRESULT holds = link->GetPath(held, MAX_PATH, NULL, 0);
    return SUCCEEDED(holds) && LoadedPath(linkPath, loaded) == holds && wcscmp(held, loaded) == 0;
}

// The file's short path, where it has one other than path.
static int ShortPathOf(const WCHAR* path, WCHAR* shortPath)
{
    DWORD length = GetShortPathNameW(path, shortPath, MAX_PATH);
    return length != 0 && length < MAX_PATH && wcscmp(shortPath, path) != 0;
}

// Whether other programs read the path alike in the system's ANSI code page, which the shells
// use; this process's own may be another, pinned by its manifest.
static int ReadsAlikeInSystemCodePage(const WCHAR* path)
{
    UINT system = GetACP();
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                   (WCHAR*)&system, sizeof system / sizeof(WCHAR));
    if (system == GetACP())
        return 1;
    char bytes[4 * MAX_PATH];
    WCHAR read[MAX_PATH];
    int size = SetupHelpers_WideToAnsi(path, -1, bytes, sizeof bytes);
    return size > 0 &&
           MultiByteToWideChar(system, MB_ERR_INVALID_CHARS, bytes, size, read, MAX_PATH) > 0 &&
           wcscmp(read, path) == 0;
}

// A shell link object may keep the link's local path, which shells start, in the ANSI code
// page alone and best fitted (Wine saves C:\Café as C:\Cafe, a file anyone may put there), and
// other programs read it in theirs. Such a link names the target by its short path, which a
// code page names whole, or is not left at all.
static int KeepOnlyExactLink(IShellLinkW* link, IPersistFile* file, const WCHAR* linkPath)
{
    WCHAR target[MAX_PATH];
    WCHAR shortPath[MAX_PATH];
    WCHAR held[MAX_PATH];
    if (SavedExactly(link, linkPath, target) && ReadsAlikeInSystemCodePage(target))
        return 1;
    if (ShortPathOf(target, shortPath) && link->SetPath(shortPath) == S_OK &&
        file->Save(linkPath, TRUE) == S_OK && SavedExactly(link, linkPath, held) &&
        wcscmp(held, shortPath) == 0 && ReadsAlikeInSystemCodePage(held))
        return 1;
    DeleteFileW(linkPath);
    return 0;
}

static int SaveLink(const WCHAR* linkPath, const WCHAR* targetPath, const WCHAR* description,
                    const WCHAR* iconPath)
{
    IShellLinkW* link;
    if (CoCreateInstance(ShellLinkClass, NULL, CLSCTX_INPROC_SERVER, ShellLinkWInterface,
                         (void**)&link) != S_OK)
        return 0;
    IPersistFile* file;
    if (link->QueryInterface(PersistFileInterface, (void**)&file) != S_OK) {
        link->Release();
        return 0;
    }
    SetLinkProperties(link, targetPath, description, iconPath);
    int saved = file->Save(linkPath, TRUE) == S_OK && KeepOnlyExactLink(link, file, linkPath);
    file->Release();
    link->Release();
    return saved;
}

static int FitsPath(const WCHAR* path)
{
    return wcslen(path) < MAX_PATH;
}

// A drive, a colon and a separator, or two separators (a share, a device path). The link
// object would make any other target full against the caller's current folder or a search of
// its own, and start a file the caller did not name.
static int IsFullPath(const WCHAR* path)
{
    static const WCHAR Separators[] = L"\\/";
    int drive = (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
    if (drive && path[1] == L':')
        return path[2] && wcschr(Separators, path[2]);
    return path[0] && path[1] && wcschr(Separators, path[0]) && wcschr(Separators, path[1]);
}

int WriteShellLinkW(const WCHAR* linkPath, const WCHAR* targetPath, const WCHAR* description,
                    const WCHAR* iconPath)
{
    if (!linkPath || !targetPath || !description || !iconPath || !IsFullPath(targetPath))
        return 0;
    // A text that does not fit would be saved or stored cut: refuse it.
    if (!FitsPath(linkPath) || !FitsPath(targetPath) || !FitsPath(iconPath) ||
        wcslen(description) >= INFOTIPSIZE)
        return 0;

    HRESULT init = CoInitialize(NULL);
    if (init != S_OK) {
        // S_FALSE: COM ran here already, and this call still took a reference to give back.
        if (SUCCEEDED(init))
            CoUninitialize();
        return 0;
    }
    int saved = SaveLink(linkPath, targetPath, description, iconPath);
    CoUninitialize();
    return saved;
}

int WriteShellLink(const char* linkPath, const char* targetPath, const char* description,
                   const char* iconPath)
{
    WCHAR wideLink[MAX_PATH];
    WCHAR wideTarget[MAX_PATH];
    WCHAR wideDescription[INFOTIPSIZE];
    WCHAR wideIcon[MAX_PATH];
    if (SetupHelpers_AnsiToWide(linkPath, -1, wideLink, ARRAYSIZE(wideLink)) < 0 ||
        SetupHelpers_AnsiToWide(targetPath, -1, wideTarget, ARRAYSIZE(wideTarget)) < 0 ||
        SetupHelpers_AnsiToWide(description, -1, wideDescription, ARRAYSIZE(wideDescription)) < 0 ||
        SetupHelpers_AnsiToWide(iconPath, -1, wideIcon, ARRAYSIZE(wideIcon)) < 0)
        return 0;
    return WriteShellLinkW(wideLink, wideTarget, wideDescription, wideIcon);
}
