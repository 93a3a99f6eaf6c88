// A planted test program for the kit's runner. As kit_planted_test.exe it passes one test,
// fails one and skips one; copied under a name with "hang" it never ends, with "crash" it
// ends with exit code 3 before any test, leaving no report.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

TEST(Planted, Passes)
{
    EXPECT_EQ(2, 1 + 1);
}

TEST(Planted, Fails)
{
    ADD_FAILURE() << "planted failure";
}

TEST(Planted, IsSkipped)
{
    GTEST_SKIP() << "planted reason";
}

int main(int argc, char** argv)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    const char* name = strrchr(self, '\\');
    if (name && strstr(name, "hang"))
        Sleep(INFINITE);
    if (name && strstr(name, "crash"))
        return 3;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
