// Acts for the user in the demo: waits for the utility's window, presses its buttons, and
// prints the links it made. Commands:
//   demo_driver wait     waits until the dialog or the message box shows
//   demo_driver ok       presses OK in whichever shows
//   demo_driver cancel   presses Cancel in the dialog
//   demo_driver links    prints both links: path, target, icon, description
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

static const char DialogCaption[] = "Tessaven ショートカット作成";
static const char BoxCaption[] = "エラー";

// Writes ANSI text to stdout as UTF-8, for the Unix terminal that reads it.
static void PrintUtf8(const char* text)
{
    WCHAR wide[1024];
    char utf8[3072];
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, ARRAYSIZE(wide)))
        return;
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL);
    if (length > 1)
        fwrite(utf8, 1, length - 1, stdout);
}

static HWND FindUtilityWindow()
{
    HWND window = FindWindowA("#32770", DialogCaption);
    return window ? window : FindWindowA("#32770", BoxCaption);
}

static int WaitForWindow()
{
    for (int waited = 0; waited < 20000; waited += 50) {
        HWND window = FindUtilityWindow();
        if (window && IsWindowVisible(window))
            return 0;
        Sleep(50);
    }
    fprintf(stderr, "demo_driver: no window of the utility came\n");
    return 1;
}

static int Press(int id)
{
    HWND window = FindUtilityWindow();
    if (!window)
        return 1;
    PostMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0);
    return 0;
}

static void PrintLink(IShellLinkA* link, const char* linkPath)
{
    IPersistFile* file;
    WCHAR widePath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH);
    if (FAILED(link->QueryInterface(IID_IPersistFile, (void**)&file)))
        return;
    HRESULT loaded = file->Load(widePath, STGM_READ);
    file->Release();
    PrintUtf8(linkPath);
    if (FAILED(loaded)) {
        PrintUtf8("\n  (not written)\n");
        return;
    }
    char text[MAX_PATH];
    int iconIndex = 0;
    link->GetPath(text, sizeof text, NULL, SLGP_RAWPATH);
    PrintUtf8("\n  target:      ");
    PrintUtf8(text);
    link->GetIconLocation(text, sizeof text, &iconIndex);
    PrintUtf8("\n  icon:        ");
    PrintUtf8(text);
    printf(",%d", iconIndex);
    link->GetDescription(text, sizeof text);
    PrintUtf8("\n  description: ");
    PrintUtf8(text);
    PrintUtf8("\n");
}

static int PrintLinks()
{
    char desktop[MAX_PATH] = "";
    char programs[MAX_PATH] = "";
    char path[MAX_PATH];
    SHGetSpecialFolderPathA(NULL, desktop, CSIDL_DESKTOP, FALSE);
    SHGetSpecialFolderPathA(NULL, programs, CSIDL_PROGRAMS, FALSE);
    if (FAILED(CoInitialize(NULL)))
        return 1;
    IShellLinkA* link;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   (void**)&link))) {
        snprintf(path, sizeof path, "%s\\Tessaven.lnk", desktop);
        PrintLink(link, path);
        snprintf(path, sizeof path, "%s\\Quilmora\\Tessaven\\Tessaven.lnk", programs);
        PrintLink(link, path);
        link->Release();
    }
    CoUninitialize();
    return 0;
}

int main(int argc, char** argv)
{
    const char* command = argc > 1 ? argv[1] : "";
    if (!strcmp(command, "wait"))
        return WaitForWindow();
    if (!strcmp(command, "ok"))
        return Press(IDOK);
    if (!strcmp(command, "cancel"))
        return Press(IDCANCEL);
    if (!strcmp(command, "links"))
        return PrintLinks();
    fprintf(stderr, "usage: demo_driver wait|ok|cancel|links\n");
    return 2;
}
