// The example setup step, as the test suite built it from the installed package and from the
// helpers' sources, run as its users would: unattended, and with the browse dialog answered.
#include "setup_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

static const char* const Builds[] = {"tests\\example\\package", "tests\\example\\sources"};
static const char BrandKey[] = "Software\\SampleMaker";
static const char ProductKey[] = "Software\\SampleMaker\\SampleSuite";

class Example : public ::testing::TestWithParam<const char*>
{
  protected:
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, BrandKey);
        folder = ScratchFolder("example");
        exe = folder + "\\setup_step.exe";
        readme = folder + "\\readme.txt";
        std::string built = BuildPath(GetParam()) + "\\setup_step.exe";
        ASSERT_TRUE(CopyFileA(built.c_str(), exe.c_str(), FALSE)) << "the example was not built";
        ASSERT_TRUE(WriteTextFile(readme, std::string(1536, 'r').c_str()));
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, BrandKey);
        RemoveTree(folder);
        RemoveTree(DesktopFolder() + "\\SampleMaker");
    }
    bool Start(const char* arguments, RunningUtility* run)
    {
        std::string commandLine = "\"" + exe + "\"" + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        run->process = PROCESS_INFORMATION();
        return CreateProcessA(exe.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL,
                              folder.c_str(), &startup, &run->process);
    }
    DWORD RunUnattended()
    {
        RunningUtility run;
        if (!Start(" /S", &run))
            return (DWORD)-1;
        DWORD code = WaitForExitCode(&run, 10000);
        CloseUtility(&run);
        return code;
    }
    // What a completed step leaves in the product's folder below the chosen one.
    void ExpectInstalledBelow(const std::string& chosen)
    {
        std::string product = chosen + "\\SampleMaker\\SampleSuite";
        std::string link = product + "\\Read me.lnk";
        EXPECT_EQ((std::vector<std::string>{"Read me.lnk", "log.txt"}), FolderEntries(product));
        ExpectLink(link, readme, "Read me", readme);
        EXPECT_EQ("folder " + product + "\r\nlink " + link + " to " + readme +
                      " (1.50KB): written\r\n" + SetupMessages[14] + "\r\n",
                  ReadWholeFile(product + "\\log.txt"));
        EXPECT_EQ(chosen, RecordedFolder());
    }
    std::string RecordedFolder()
    {
        char value[MAX_PATH] = "";
        DWORD size = sizeof value;
        if (RegGetValueA(HKEY_CURRENT_USER, ProductKey, "InstallPath", RRF_RT_REG_SZ, NULL, value,
                         &size) != ERROR_SUCCESS)
            return "<none>";
        return value;
    }
    std::string folder;
    std::string exe;
    std::string readme;
};

// First run: a folder beside the installer; the next run takes the one recorded.
TEST_P(Example, UnattendedRunsInstallWhereTheLastRunDid)
{
    ASSERT_EQ(0u, RunUnattended());
    ExpectInstalledBelow(folder + "\\Apps");

    std::string other = folder + "\\Other";
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, ProductKey, "InstallPath", REG_SZ,
                                             other.c_str(), (DWORD)other.size() + 1));
    ASSERT_EQ(0u, RunUnattended());
    ExpectInstalledBelow(other);
}

// OK with the dialog's first selection, the desktop, installs there; Cancel does nothing.
TEST_P(Example, PickedFolder)
{
    struct PickCase {
        const char* name;
        int button;
        DWORD exitCode;
    };
    const PickCase cases[] = {{"OK", IDOK, 0}, {"Cancel", IDCANCEL, 1}};
    std::string brandFolder = DesktopFolder() + "\\SampleMaker";
    for (const PickCase& c : cases) {
        RemoveTree(brandFolder);
        RunningUtility run;
        ASSERT_TRUE(Start("", &run)) << c.name;
        HWND dialog = WaitForProcessDialog(run.process.dwProcessId, 10000);
        if (dialog)
            ClickButton(dialog, c.button);
        // Without a dialog to answer, the step is ended at once.
        DWORD code = WaitForExitCode(&run, dialog ? 10000 : 0);
        CloseUtility(&run);
        ASSERT_TRUE(dialog) << c.name << ": no browse dialog";
        EXPECT_EQ(c.exitCode, code) << c.name;
        if (c.button == IDOK)
            ExpectInstalledBelow(DesktopFolder());
        else
            EXPECT_FALSE(FolderExists(brandFolder)) << c.name;
    }
    EXPECT_EQ(DesktopFolder(), RecordedFolder()) << "Cancel changed what OK recorded";
}

INSTANTIATE_TEST_SUITE_P(Builds, Example, ::testing::ValuesIn(Builds));
