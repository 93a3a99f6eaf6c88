// A planted test program for the kit's runner. As kit_planted_test.exe it passes three tests,
// one of which changes the user's state as the real tests do and one of which finds none of
// the user's state, fails one and skips one. Copied under a name with "hang" it starts a copy
// of itself that sleeps and never ends, and says so after its first second; with "crash" it
// ends with exit code 3 before any test, leaving no report; with "leaves" it passes one test
// and ends, leaving a sleeping copy running; with "skips" it only skips; with "helper" it
// passes one test and leaves running the copy of itself that the kit's check put in
// platform\WerFault.exe, as a platform's helper would run on. With "kills" or "interrupts" it
// changes the user's state, then ends the runner by force or presses Ctrl+C in its console.
// With --hold-wine-key it holds HKCU\Software\Wine open through a run.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>
#include <tlhelp32.h>
#include <wchar.h>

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

static bool Exists(const char* folder, const char* name)
{
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", folder, name);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Every program, the first as well, starts without the user's product key and links.
TEST(Planted, StartsWithoutTheUsersState)
{
    char desktop[MAX_PATH], programs[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_DESKTOPDIRECTORY, NULL, 0, desktop)));
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_PROGRAMS, NULL, 0, programs)));
    HKEY key;
    LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quilmora", 0, KEY_READ, &key);
    if (opened == ERROR_SUCCESS)
        RegCloseKey(key);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, opened) << "HKCU\\Software\\Quilmora";
    EXPECT_FALSE(Exists(desktop, "Tessaven.lnk")) << desktop;
    EXPECT_FALSE(Exists(programs, "Quilmora")) << programs;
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
              SetString("Software\\Quilmora\\Tessaven", "Added", REG_SZ, "by the tests"));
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
static void StartSleepingChild(const WCHAR* self)
{
    WCHAR commandLine[MAX_PATH + 16];
    swprintf(commandLine, ARRAYSIZE(commandLine), L"\"%ls\" --sleep", self);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(self, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// The runner that started this program, ended as Task Manager or a power cut would end it.
static void EndParent()
{
    DWORD self = GetCurrentProcessId(), parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == self)
            parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    HANDLE runner = OpenProcess(PROCESS_TERMINATE, FALSE, parent);
    if (runner)
        TerminateProcess(runner, 9);
}

// Runs the one test that changes the user's state, then ends the run its way.
static int EndTheRun(bool byForce)
{
    testing::GTEST_FLAG(filter) = "Planted.ChangesTheUsersState";
    int failed = RUN_ALL_TESTS();
    if (byForce)
        EndParent();
    else if (SetConsoleCtrlHandler(NULL, TRUE)) // the runner's, not this program's
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(INFINITE);
    return failed;
}

// Holds HKCU\Software\Wine open from before a run to after it, as Wine's own processes hold
// their keys: once the file go is there, writes a value through the handle and removes it.
static int HoldWineKey(const char* go)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return 1;
    printf("holding\n");
    fflush(stdout);
    for (int i = 0; i < 1200 && GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES; i++)
        Sleep(100);
    if (GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES) {
        printf("%s did not come within 120 s\n", go);
        return 1;
    }
    LONG written = RegSetValueExA(key, "kit-check", 0, REG_SZ, (const BYTE*)"", 1);
    LONG removed = RegDeleteValueA(key, "kit-check");
    printf("written through the handle held: %ld, removed: %ld\n", written, removed);
    RegCloseKey(key);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--hold-wine-key") == 0)
        return HoldWineKey(argv[2]);
    WCHAR self[MAX_PATH];
    GetModuleFileNameW(NULL, self, ARRAYSIZE(self));
    const WCHAR* name = wcsrchr(self, L'\\');
    if (argc == 2 && strcmp(argv[1], "--sleep") == 0)
        Sleep(INFINITE);
    if (name && wcsstr(name, L"hang")) {
        StartSleepingChild(self);
        Sleep(1000);
        printf("awake after 1 s\n");
        fflush(stdout);
        Sleep(INFINITE);
    }
    if (name && wcsstr(name, L"crash"))
        return 3;
    testing::InitGoogleTest(&argc, argv);
    if (name && (wcsstr(name, L"kills") || wcsstr(name, L"interrupts")))
        return EndTheRun(wcsstr(name, L"kills") != NULL);
    if (name && wcsstr(name, L"skips"))
        testing::GTEST_FLAG(filter) = "Planted.IsSkipped";
    // Passes its one test, but what it started still runs when it ends.
    if (name && (wcsstr(name, L"leaves") || wcsstr(name, L"helper"))) {
        WCHAR helper[MAX_PATH];
        swprintf(helper, ARRAYSIZE(helper), L"%.*ls\\platform\\WerFault.exe", (int)(name - self),
                 self);
        StartSleepingChild(wcsstr(name, L"helper") ? helper : self);
        testing::GTEST_FLAG(filter) = "Planted.Passes";
    }
    return RUN_ALL_TESTS();
}
