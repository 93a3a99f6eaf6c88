// One step of a product's installer: choose where the product goes, make its folders, record
// the choice for the next run, link the read-me shipped beside the installer, and log it all.
//   setup_step.exe      the user picks the folder
//   setup_step.exe /S   unattended: the folder of the last run, else one beside the installer
#include <setup_helpers.h>

#include <stdio.h>
#include <string.h>

const char ProductBrand[] = "SampleMaker";
const char ProductTitle[] = "SampleSuite";
const char ProductExeName[] = "Suite";

static int ChooseFolder(const char* commandLine, char* folder)
{
    if (strcmp(commandLine, "/S") == 0) {
        if (!ReadProductValue(NULL, "InstallPath", folder))
            snprintf(folder, MAX_PATH, "%s", ModuleRelativePath("Apps"));
        return folder[0] != '\0';
    }
    // The browse dialog needs COM on this thread; WriteShellLink wants it gone again.
    CoInitialize(NULL);
    int picked = PickFolder(NULL, folder, SetupMessages[5]);
    CoUninitialize();
    // A pick with no path behind it (a printer, say) leaves the folder untouched.
    return picked && folder[0] != '\0';
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    char folder[MAX_PATH] = "";
    char product[MAX_PATH];
    char link[MAX_PATH];
    if (!ChooseFolder(commandLine, folder) ||
        snprintf(product, sizeof product, "%s\\%s\\%s", folder, ProductBrand, ProductTitle) >=
            (int)sizeof product ||
        snprintf(link, sizeof link, "%s\\Read me.lnk", product) >= (int)sizeof link)
        return 1;
    MakeFolderPath(product);
    if (!SetCurrentDirectoryA(product))
        return 2;
    AppendSetupLog("folder %s", product);
    WriteProductValue(NULL, "InstallPath", REG_SZ, folder, 0);

    char readme[MAX_PATH];
    snprintf(readme, sizeof readme, "%s", ModuleRelativePath("readme.txt"));
    WIN32_FILE_ATTRIBUTE_DATA file;
    char size[16] = "?";
    if (GetFileAttributesExA(readme, GetFileExInfoStandard, &file))
        FormatByteSize(size, ((long long)file.nFileSizeHigh << 32) | file.nFileSizeLow);
    int linked = WriteShellLink(link, readme, "Read me", readme);
    AppendSetupLog("link %s to %s (%s): %s", link, readme, size, linked ? "written" : "failed");
    AppendSetupLog("%s", SetupMessages[14]);
    return linked ? 0 : 3;
}
