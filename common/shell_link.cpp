// Shell link files, written by the platform's shell link object through its UTF-16 interface;
// the ANSI operation converts its texts losslessly and runs the wide one.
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
    int saved = file->Save(linkPath, TRUE) == S_OK;
    file->Release();
    link->Release();
    return saved;
}

static int FitsPath(const WCHAR* path)
{
    return wcslen(path) < MAX_PATH;
}

int WriteShellLinkW(const WCHAR* linkPath, const WCHAR* targetPath, const WCHAR* description,
                    const WCHAR* iconPath)
{
    if (!description || !iconPath)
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
