// The utility's resources as the platform's loader reads them from the built exe.
#include "resource.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string.h>

class Resources : public ::testing::Test
{
  protected:
    HMODULE exe;
    void SetUp() override
    {
        exe = LoadLibraryExA(BuildPath("bin\\RavokShortcut.exe").c_str(), NULL,
                             LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(exe != NULL);
    }
    void TearDown() override
    {
        FreeLibrary(exe);
    }

    // The bytes of a resource in the Japanese language; empty when there is none.
    std::string Japanese(LPCSTR type, int id)
    {
        HRSRC found = FindResourceExA(exe, type, MAKEINTRESOURCEA(id),
                                      MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
        if (!found)
            return "";
        const char* bytes = (const char*)LockResource(LoadResource(exe, found));
        return std::string(bytes, SizeofResource(exe, found));
    }
};

// Walks a dialog template: words, and strings stored as UTF-16, turned to code page 932.
struct TemplateReader {
    const std::string& bytes;
    size_t at;

    WORD Word()
    {
        WORD value = 0;
        if (at + 2 <= bytes.size())
            memcpy(&value, bytes.data() + at, 2);
        at += 2;
        return value;
    }
    DWORD Dword()
    {
        DWORD low = Word();
        return low | (DWORD)Word() << 16;
    }
    short Short()
    {
        return (short)Word();
    }
    // A string, or "#<n>" for an ordinal.
    std::string Text()
    {
        if (Word() == 0xFFFF)
            return "#" + std::to_string(Word());
        at -= 2;
        std::wstring wide;
        for (WORD c = Word(); c && at <= bytes.size(); c = Word())
            wide += (wchar_t)c;
        char ansi[512] = "";
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi, sizeof ansi, NULL, NULL);
        return ansi;
    }
    void AlignToDword()
    {
        at = (at + 3) & ~(size_t)3;
    }
};

struct ControlTemplate {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    const char* text;
};

TEST_F(Resources, ShortcutDialogTemplate)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    std::string bytes = Japanese(RT_DIALOG, IDD_SHORTCUT);
    ASSERT_NE("", bytes) << "no Japanese dialog 115";
    TemplateReader read = {bytes, 0};
    ASSERT_NE(0xFFFF0001u, read.Dword()) << "an extended template, not a plain one";
    read.at = 0;
    EXPECT_EQ(0x80C808C0u, read.Dword()) << "dialog style";
    EXPECT_EQ(0u, read.Dword()) << "extended style";
    WORD controls = read.Word();
    EXPECT_EQ(4, controls);
    EXPECT_EQ(0, read.Short());
    EXPECT_EQ(0, read.Short());
    EXPECT_EQ(187, read.Short());
    EXPECT_EQ(75, read.Short());
    EXPECT_EQ("", read.Text()) << "menu";
    EXPECT_EQ("", read.Text()) << "window class";
    EXPECT_EQ("ﾀﾞｲｱﾛｸﾞ", read.Text()) << "caption";
    EXPECT_EQ(9, read.Word()) << "font size";
    EXPECT_EQ("ＭＳ Ｐゴシック", read.Text()) << "font";

    static const ControlTemplate expected[] = {
        {0x50010001, 130, 54, 50, 14, IDOK, "OK"},
        {0x50010003, 13, 17, 88, 10, IDC_DESKTOP_LINK, "ﾃﾞｽｸﾄｯﾌﾟにｼｮｰﾄｶｯﾄ作成"},
        {0x50010003, 13, 39, 67, 10, IDC_STARTMENU_LINK, "ｽﾀｰﾄﾒﾆｭｰに登録"},
        {0x50010000, 130, 35, 50, 14, IDCANCEL, "ｷｬﾝｾﾙ"},
    };
    for (int i = 0; i < controls && i < 4; i++) {
        const ControlTemplate& e = expected[i];
        SCOPED_TRACE(e.text);
        read.AlignToDword();
        EXPECT_EQ(e.style, read.Dword()) << "style";
        EXPECT_EQ(0u, read.Dword()) << "extended style";
        EXPECT_EQ(e.x, read.Short());
        EXPECT_EQ(e.y, read.Short());
        EXPECT_EQ(e.cx, read.Short());
        EXPECT_EQ(e.cy, read.Short());
        EXPECT_EQ(e.id, read.Word());
        EXPECT_EQ("#128", read.Text()) << "the predefined button class";
        EXPECT_EQ(e.text, read.Text());
        EXPECT_EQ(0, read.Word()) << "creation data";
    }
    EXPECT_EQ(bytes.size(), read.at) << "bytes after the last control";
}

TEST_F(Resources, OneIconOf32By32With256Colours)
{
    std::string group = Japanese(RT_GROUP_ICON, IDI_APP);
    ASSERT_EQ(6u + 14u, group.size()) << "an icon group of exactly one image";
    TemplateReader read = {group, 0};
    EXPECT_EQ(0, read.Word()) << "reserved";
    EXPECT_EQ(1, read.Word()) << "type icon";
    EXPECT_EQ(1, read.Word()) << "images";
    EXPECT_EQ(0x2020, read.Word()) << "32 x 32";
    EXPECT_EQ(0, read.Word()) << "colour count 0 (256) and reserved";
    EXPECT_EQ(1, read.Word()) << "planes";
    EXPECT_EQ(8, read.Word()) << "bits per pixel";
    EXPECT_EQ(2216u, read.Dword()) << "image bytes";
    EXPECT_EQ(1, read.Word()) << "image id";

    std::string image = Japanese(RT_ICON, 1);
    ASSERT_EQ(2216u, image.size());
    BITMAPINFOHEADER header;
    memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(40u, header.biSize);
    EXPECT_EQ(32, header.biWidth);
    EXPECT_EQ(64, header.biHeight) << "both halves, colours and mask";
    EXPECT_EQ(1, header.biPlanes);
    EXPECT_EQ(8, header.biBitCount);
    EXPECT_EQ((DWORD)BI_RGB, header.biCompression);
}
