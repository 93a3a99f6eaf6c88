// Every Japanese text the tests compare is in code page 932: without it nothing else counts.
#include <gtest/gtest.h>
#include <windows.h>

TEST(Platform, AnsiCodePageIs932)
{
    ASSERT_EQ(932u, GetACP()) << "Wine runs with the wrong ANSI code page; "
                                 "run the tests through tools/wine-env (LANG=ja_JP.UTF-8).";
}
