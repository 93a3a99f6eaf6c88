// The setup log, "log.txt" in the current directory: the first line of a run empties it, the
// later ones follow it, and each line is the formatted text byte for byte and "\r\n".
#include "setup_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

// How many log tests this process has run: the first line of a run can be seen only once.
static int LogTestsRun;

// Runs the program's current test alone in a new process; true when that run passed it,
// neither failed nor skipped, within seconds.
static bool PassesInNewProcess()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string report = "C:\\tests\\setuplog-run.xml";
    DeleteFileA(report.c_str());
    std::string command = "\"" + OwnPath() + "\" --gtest_filter=" + test->test_suite_name() + "." +
                          test->name() + " --gtest_output=xml:" + report;
    std::vector<char> commandLine(command.begin(), command.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, commandLine.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process))
        return false;
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::string xml = ReadWholeFile(report);
    DeleteFileA(report.c_str());
    return code == 0 && xml.find("<testsuites tests=\"1\" failures=\"0\"") != std::string::npos &&
           xml.find("<skipped") == std::string::npos;
}

class SetupLog : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        LogTestsRun++;
        GetCurrentDirectoryA(sizeof savedDirectory, savedDirectory);
        folder = ScratchFolder("setuplog");
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    }
    void TearDown() override
    {
        SetCurrentDirectoryA(savedDirectory);
        RemoveTree(folder);
    }
    std::string LogPath()
    {
        return folder + "\\log.txt";
    }
    // The whole log, or "<no log>" when there is none.
    std::string LogContents()
    {
        return FileExists(LogPath()) ? ReadWholeFile(LogPath()) : "<no log>";
    }
    // CTest runs each test in a process of its own. Run after another log test, a test of the
    // first line of a run checks it in a new process instead; true when it did so.
    bool CheckedInNewProcess()
    {
        if (LogTestsRun == 1)
            return false;
        SetCurrentDirectoryA(savedDirectory);
        EXPECT_TRUE(PassesInNewProcess()) << "the test failed in a process of its own";
        return true;
    }
    char savedDirectory[MAX_PATH];
    std::string folder;
};

TEST_F(SetupLog, FirstLineEmptiesTheLogAndLaterLinesFollowIt)
{
    if (CheckedInNewProcess())
        return;
    ASSERT_TRUE(WriteTextFile(LogPath(), "left by an earlier run\r\n"));
    AppendSetupLog("first %d", 1);
    EXPECT_EQ("first 1\r\n", LogContents());
    AppendSetupLog("%s", "二行目");
    EXPECT_EQ("first 1\r\n二行目\r\n", LogContents());
}

TEST_F(SetupLog, FailedFirstOpenStillEndsTheEmptying)
{
    if (CheckedInNewProcess())
        return;
    // A folder in the way: the file cannot be opened.
    ASSERT_TRUE(CreateDirectoryA(LogPath().c_str(), NULL));
    AppendSetupLog("lost");
    EXPECT_TRUE(FolderExists(LogPath()));
    ASSERT_TRUE(RemoveTree(LogPath()));
    ASSERT_TRUE(WriteTextFile(LogPath(), "kept\r\n"));
    AppendSetupLog("appended");
    EXPECT_EQ("kept\r\nappended\r\n", LogContents());
}

struct LineCase {
    const char* name;
    const char* format;
    std::string argument;
    std::string expected;
};

TEST_F(SetupLog, LineTable)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    const std::string x509(509, 'x');
    const LineCase cases[] = {
        {"no conversions", "セットアップ開始", "", "セットアップ開始\r\n"},
        {"empty format", "", "", "\r\n"},
        {"a string conversion", "copy %s done", "ソフト表", "copy ソフト表 done\r\n"},
        {"percent sign", "100%%", "", "100%\r\n"},
        {"bare line feed", "a\nb", "", "a\nb\r\n"},
        {"509 bytes fill the line", "%s", x509, x509 + "\r\n"},
        {"510 bytes are cut to 509", "%s", x509 + "y", x509 + "\r\n"},
        {"far too long a text keeps its start", "%s", x509 + std::string(4000, 'z'), x509 + "\r\n"},
        // 508 bytes and the first byte of 表 would leave half a character.
        {"cut inside a double-byte character", "%s", std::string(508, 'x') + "表表",
         std::string(508, 'x') + "\r\n"},
        {"cut after a double-byte character", "%s", std::string(507, 'x') + "表表",
         std::string(507, 'x') + "表\r\n"},
        // The second byte of 日 (93 FA) has a first byte's value: a character is kept whole.
        {"cut after a character whose second byte could be a first", "%s",
         std::string(507, 'x') + "日日", std::string(507, 'x') + "日\r\n"},
    };
    for (const LineCase& c : cases) {
        DeleteFileA(LogPath().c_str());
        AppendSetupLog(c.format, c.argument.c_str());
        std::string line = LogContents();
        EXPECT_EQ(c.expected, line) << c.name;
        EXPECT_LE(line.size(), 511u) << c.name;
    }
}

struct NumberCase {
    const char* name;
    const char* format;
    double value;
    const char* expected;
};

// The log formats as every other text of the helpers does, by msvcrt's rules; C99's printf
// would write two exponent digits and round halves to even.
TEST_F(SetupLog, NumbersFollowTheHelpersFormatRules)
{
    const NumberCase cases[] = {
        {"an exponent of three digits", "%e", 1000.0, "1.000000e+003\r\n"},
        {"a shortest form with its exponent", "size %g", 1e20, "size 1e+020\r\n"},
        {"a half rounded away from zero", "%.0f", 2.5, "3\r\n"},
        {"an exact half of a tenth", "%.1f%%", 2.25, "2.3%\r\n"},
    };
    for (const NumberCase& c : cases) {
        DeleteFileA(LogPath().c_str());
        AppendSetupLog(c.format, c.value);
        EXPECT_EQ(c.expected, LogContents()) << c.name;
    }
}
