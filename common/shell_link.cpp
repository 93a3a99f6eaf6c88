// Shell link files, written by the platform's shell link object.
#include "setup_helpers.h"

#include <shlobj.h>

// The three identities used here, defined locally: the import library of all GUIDs is large.
static const CLSID ShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID ShellLinkAInterface = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID PersistFileInterface = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

static void SetLinkProperties(IShellLinkA* link, const char* targetPath, const char* description,
                              const char* iconPath)
{
    link->SetPath(targetPath);
    link->SetDescription(description);
    link->SetArguments("");
    link->SetWorkingDirectory("");
    link->SetIconLocation(iconPath, 0);
    link->SetShowCmd(SW_SHOWNORMAL);
}

static int SaveLink(const WCHAR* widePath, const char* targetPath, const char* description,
                    const char* iconPath)
{
    IShellLinkA* link;
    if (CoCreateInstance(ShellLinkClass, NULL, CLSCTX_INPROC_SERVER, ShellLinkAInterface,
                         (void**)&link) != S_OK)
        return 0;
    IPersistFile* file;
    if (link->QueryInterface(PersistFileInterface, (void**)&file) != S_OK) {
        link->Release();
        return 0;
    }
    SetLinkProperties(link, targetPath, description, iconPath);
    int saved = file->Save(widePath, TRUE) == S_OK;
    file->Release();
    link->Release();
    return saved;
}

int WriteShellLink(const char* linkPath, const char* targetPath, const char* description,
                   const char* iconPath)
{
    // A path whose UTF-16 form does not fit would be saved under a cut name: refuse it.
    WCHAR widePath[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH))
        return 0;

    HRESULT init = CoInitialize(NULL);
    if (init != S_OK) {
        // S_FALSE: COM ran here already, and this call still took a reference to give back.
        if (SUCCEEDED(init))
            CoUninitialize();
        return 0;
    }
    int saved = SaveLink(widePath, targetPath, description, iconPath);
    CoUninitialize();
    return saved;
}
