// Links written through the platform's shell link object, read back two ways.
#include "setup_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <objbase.h>

class ShellLink : public ::testing::Test
{
  protected:
    std::string folder;
    void SetUp() override
    {
        folder = ScratchFolder("shell_link");
    }
    void TearDown() override
    {
        RemoveTree(folder);
    }
};

TEST_F(ShellLink, WritesTheSixProperties)
{
    std::string link = folder + "\\Tessaven.lnk";
    std::string target = folder + "\\Ravok.exe";
    ASSERT_TRUE(CopyFixture("Ravok.exe", target));
    ASSERT_EQ(1, WriteShellLink(link.c_str(), target.c_str(), "Tessaven", target.c_str()));
    ExpectLink(link, target, "Tessaven", target);
}

TEST_F(ShellLink, NeitherTargetNorIconNeedExist)
{
    std::string link = folder + "\\ghost.lnk";
    const char* target = "C:\\nowhere\\Ravok.exe";
    const char* icon = "C:\\nowhere\\icons.dll";
    ASSERT_EQ(1, WriteShellLink(link.c_str(), target, "説明", icon));
    ExpectLink(link, target, "説明", icon);
}

TEST_F(ShellLink, ReplacesAnExistingFile)
{
    std::string link = folder + "\\old.lnk";
    ASSERT_TRUE(WriteTextFile(link, "not a link"));
    ASSERT_EQ(1, WriteShellLink(link.c_str(), "C:\\new\\Ravok.exe", "new", "C:\\new\\Ravok.exe"));
    ExpectLink(link, "C:\\new\\Ravok.exe", "new", "C:\\new\\Ravok.exe");
}

struct LinkPathCase {
    const char* name;
    std::string linkPath;
    int result;
};

TEST_F(ShellLink, LinkPathsThatCannotBeSaved)
{
    // C:\tests\shell_link\ is 20 bytes; the names make paths of 259 and 260 bytes.
    std::string fits = folder + "\\" + std::string(259 - 20 - 4, 'n') + ".lnk";
    std::string tooLong = folder + "\\" + std::string(260 - 20 - 4, 'n') + ".lnk";
    ASSERT_EQ(259u, fits.size());
    const LinkPathCase cases[] = {
        {"259 bytes fit the wide buffer", fits, 1},
        {"260 bytes are refused before anything is made", tooLong, 0},
        {"the link's folder is missing", folder + "\\missing\\x.lnk", 0},
        {"a folder stands at the link's path", folder + "\\taken.lnk", 0},
        {"a name in code page 932 with 0x5C bytes", folder + "\\表示ソフト.lnk", 1},
    };
    ASSERT_TRUE(CreateDirectoryA((folder + "\\taken.lnk").c_str(), NULL));
    for (const LinkPathCase& c : cases) {
        const char* path = c.linkPath.c_str();
        EXPECT_EQ(c.result, WriteShellLink(path, "C:\\a\\Ravok.exe", "d", "C:\\a\\Ravok.exe"))
            << c.name;
        EXPECT_EQ(c.result == 1, FileExists(c.linkPath)) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{std::string(259 - 24, 'n') + ".lnk", "taken.lnk",
                                        "表示ソフト.lnk"}),
              FolderEntries(folder))
        << "nothing but the saved links was created";
}

struct CallerComCase {
    const char* name;
    DWORD apartment;
};

// COM that another part of the program started stays its business: nothing is written, the
// reference this call took is given back, and the caller's own is left alone.
TEST_F(ShellLink, LeavesComOfTheCallerAsItFoundIt)
{
    static const CallerComCase cases[] = {
        {"single-threaded apartment (S_FALSE)", COINIT_APARTMENTTHREADED},
        {"multithreaded apartment (RPC_E_CHANGED_MODE)", COINIT_MULTITHREADED},
    };
    std::string link = folder + "\\com.lnk";
    for (const CallerComCase& c : cases) {
        ASSERT_EQ(S_OK, CoInitializeEx(NULL, c.apartment)) << c.name;
        EXPECT_EQ(0, WriteShellLink(link.c_str(), "C:\\a\\b.exe", "d", "C:\\a\\b.exe")) << c.name;
        EXPECT_FALSE(FileExists(link)) << c.name;
        HRESULT still = CoInitializeEx(NULL, c.apartment);
        EXPECT_EQ(S_FALSE, still) << c.name << ": the caller's COM was ended";
        if (SUCCEEDED(still))
            CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(S_OK, CoInitializeEx(NULL, c.apartment)) << c.name << ": a reference was kept";
        CoUninitialize();
    }

    ASSERT_EQ(1, WriteShellLink(link.c_str(), "C:\\a\\b.exe", "d", "C:\\a\\b.exe"));
    EXPECT_EQ(S_OK, CoInitialize(NULL)) << "the call left COM initialised";
    CoUninitialize();
}
