// The utility as it is run from a Downloads folder where someone has left a DLL under the
// name of one that the program loads at run time. The floor of the bench, which leaves the
// DLL search as it is, shows that the set-up does reach a program that does not guard.
#include "test_support.h"

#include <gtest/gtest.h>

static const char PlantedName[] = "uxtheme";
static const char MarkerName[] = "planted-library-ran.txt";

class DownloadFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
    }
    void TearDown() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        RemoveTree("C:\\tests\\downloads");
        RemoveTree("C:\\tests\\download-product");
    }
};

// Under Wine, the order Windows uses for a DLL that is not one of its KnownDLLs: the
// program's folder first, then the system's. Wine's own default takes its builtin.
static std::string AppDefaultsKey(const char* exeName)
{
    return std::string("Software\\Wine\\AppDefaults\\") + exeName;
}

static bool PreferPlantedDll(const char* exeName)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (AppDefaultsKey(exeName) + "\\DllOverrides").c_str(), 0,
                        NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    static const char order[] = "native,builtin";
    LONG status = RegSetValueExA(key, PlantedName, 0, REG_SZ, (const BYTE*)order, sizeof order);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Started from its own folder, which is also its current folder, as a double-click starts it.
static bool StartFrom(const std::string& folder, const std::string& exe, RunningUtility* run)
{
    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    run->process = PROCESS_INFORMATION();
    return CreateProcessA(exe.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, folder.c_str(),
                          &startup, &run->process) != 0;
}

struct PlantCase {
    const char* name;
    const char* program;
    const char* exeName;
    bool loadsPlanted;
};

TEST_F(DownloadFolder, DllPlantedBesideTheExeIsNotLoaded)
{
    static const PlantCase cases[] = {
        {"the utility", "bin\\RavokShortcut.exe", "RavokShortcut.exe", false},
        {"control: the floor, which does not restrict the search", "bench\\floor.exe", "floor.exe",
         true},
    };
    ASSERT_NE("", InstallStandIn("download-product"));
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveProductLinks();
        std::string folder = ScratchFolder("downloads");
        std::string exe = folder + "\\" + c.exeName;
        std::string marker = folder + "\\" + MarkerName;
        ASSERT_TRUE(CopyFileA(BuildPath(c.program).c_str(), exe.c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(BuildPath("tests\\hardening\\planted_library.dll").c_str(),
                              (folder + "\\" + PlantedName + ".dll").c_str(), FALSE));
        ASSERT_TRUE(PreferPlantedDll(c.exeName));

        RunningUtility run;
        ASSERT_TRUE(StartFrom(folder, exe, &run));
        HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
        bool shown = dialog && IsShortcutDialog(dialog);
        if (shown)
            PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(shown) << "no dialog came";
        EXPECT_EQ(0u, WaitForExitCode(&run, 10000));
        CloseUtility(&run);
        RegDeleteTreeA(HKEY_CURRENT_USER, AppDefaultsKey(c.exeName).c_str());

        EXPECT_EQ(c.loadsPlanted, FileExists(marker))
            << "the planted DLL wrote: \"" << ReadWholeFile(marker) << "\"";
        EXPECT_TRUE(FileExists(DesktopLinkPath()));
        EXPECT_TRUE(FileExists(StartMenuLinkPath()));
    }
}
