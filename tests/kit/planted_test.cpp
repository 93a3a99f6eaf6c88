// A planted test program for the kit's runner. As kit_planted_test.exe it passes two tests,
// one of which changes the user's state as the real tests do, fails one and skips one. Copied
// under a name with "hang" it starts a copy of itself that sleeps and never ends; with
// "crash" it ends with exit code 3 before any test, leaving no report; with "leaves" it
// passes one test and ends, leaving a sleeping copy running.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

TEST(Planted, Passes)
{
    EXPECT_EQ(2, 1 + 1);
}

static LONG SetString(const char* keyPath, const char* name, DWORD type, const char* text)
{
    HKEY key;
    LONG status =
        RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExA(key, name, 0, type, (const BYTE*)text, (DWORD)strlen(text) + 1);
    RegCloseKey(key);
    return status;
}

// What the real tests change: the product's key, a link on the desktop, a folder in the Start
// menu, the desktop's place, a key of their own and the scratch folders.
TEST(Planted, ChangesTheUsersState)
{
    char desktop[MAX_PATH], programs[MAX_PATH], path[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_DESKTOPDIRECTORY, NULL, 0, desktop)));
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_PROGRAMS, NULL, 0, programs)));
    EXPECT_EQ(ERROR_SUCCESS,
              SetString("Software\\Quilmora\\Tessaven", "InstallPath", REG_SZ, "C:\\changed"));
    EXPECT_EQ(ERROR_SUCCESS,
              SetString("Software\\Wine\\AppDefaults\\planted.exe", "Version", REG_SZ, "win10"));
    snprintf(path, sizeof path, "%s\\Tessaven.lnk", desktop);
    FILE* link = fopen(path, "wb");
    ASSERT_TRUE(link != NULL) << path;
    fputs("changed", link);
    fclose(link);
    snprintf(path, sizeof path, "%s\\Quilmora\\Tessaven", programs);
    EXPECT_EQ(0, SHCreateDirectoryExA(NULL, path, NULL)) << path;
    EXPECT_EQ(
        ERROR_SUCCESS,
        SetString("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                  "Desktop", REG_EXPAND_SZ, "C:\\tests\\moved-desktop"));
    EXPECT_TRUE(CreateDirectoryA("C:\\tests", NULL) || GetLastError() == ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CreateDirectoryA("C:\\tests\\moved-desktop", NULL));
}

TEST(Planted, Fails)
{
    ADD_FAILURE() << "planted failure";
}

TEST(Planted, IsSkipped)
{
    GTEST_SKIP() << "planted reason";
}

// A copy of this program that only sleeps, in the job of the one that starts it.
static void StartSleepingChild(const char* self)
{
    char commandLine[MAX_PATH + 16];
    snprintf(commandLine, sizeof commandLine, "\"%s\" --sleep", self);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(self, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

int main(int argc, char** argv)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    const char* name = strrchr(self, '\\');
    if (argc == 2 && strcmp(argv[1], "--sleep") == 0)
        Sleep(INFINITE);
    if (name && strstr(name, "hang")) {
        StartSleepingChild(self);
        Sleep(INFINITE);
    }
    if (name && strstr(name, "crash"))
        return 3;
    testing::InitGoogleTest(&argc, argv);
    // Passes its one test, but what it started still runs when it ends.
    if (name && strstr(name, "leaves")) {
        StartSleepingChild(self);
        testing::GTEST_FLAG(filter) = "Planted.Passes";
    }
    return RUN_ALL_TESTS();
}
