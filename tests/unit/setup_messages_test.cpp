// The table of setup messages: every text as it must reach the program in code page 932.
#include "setup_helpers.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

struct MessageCase {
    // The text in UTF-16, independent of how narrow literals are compiled.
    const char16_t* text;
    size_t bytes;
    // ASCII spaces, line feeds and carriage returns in it.
    int spaces;
    int lineFeeds;
    int carriageReturns;
};

static const MessageCase Messages[30] = {
    {u"インストール", 12, 0, 0, 0},
    {u"アンインストール", 16, 0, 0, 0},
    {u"%sインストーラー", 16, 0, 0, 0},
    {u"%sインストール設定", 18, 0, 0, 0},
    {u"%cﾄﾞﾗｲﾌﾞの空き容量", 18, 0, 0, 0},
    {u"インストール先のフォルダ参照", 28, 0, 0, 0},
    {u"インストールを中止しました", 26, 0, 0, 0},
    {u"", 0, 0, 0, 0},
    {u"読み込みエラーが発生しました、インストールを中止します", 54, 0, 0, 0},
    {u"書き込みエラーが発生しました、インストールを中止します", 54, 0, 0, 0},
    {u"%s をコピーしています", 21, 1, 0, 0},
    {u"インストール先ドライブの指定が不正です。\n%s", 43, 0, 1, 0},
    {u"空き容量が足りません", 20, 0, 0, 0},
    {u"%s\r\rにインストールします、よろしいですか？", 42, 0, 0, 2},
    {u"インストールが完了しました", 26, 0, 0, 0},
    {u"削除してもよろしいですか？", 26, 0, 0, 0},
    {u"アンインストールしました", 24, 0, 0, 0},
    {u"Setup.inf がありません", 22, 1, 0, 0},
    {u"@brand がありません", 19, 1, 0, 0},
    {u"@title がありません", 19, 1, 0, 0},
    {u"@exe がありません", 17, 1, 0, 0},
    {u"@srcdir がありません", 20, 1, 0, 0},
    {u"@copy1 がありません", 19, 1, 0, 0},
    {u"ディスク%dをセットしてください", 30, 0, 0, 0},
    {u"", 0, 0, 0, 0},
    {u"確認", 4, 0, 0, 0},
    {u"登録確認", 8, 0, 0, 0},
    {u"削除確認", 8, 0, 0, 0},
    {u"Setup.inf ｴﾗｰ", 13, 1, 0, 0},
    {u"", 0, 0, 0, 0},
};

// In UTF-8, for a message that shows what came.
static std::string FromCodePage932(const char* text)
{
    WCHAR wide[128];
    int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, -1, wide, 128);
    if (length <= 0)
        return "<not valid code page 932>";
    return Utf8Text(std::wstring(wide, length - 1));
}

static int CountByte(const char* text, char wanted)
{
    int count = 0;
    for (const char* p = text; *p; p++)
        count += *p == wanted;
    return count;
}

static int CountControlBytes(const char* text)
{
    int count = 0;
    for (const char* p = text; *p; p++)
        count += (unsigned char)*p < 0x20;
    return count;
}

TEST(SetupMessages, EveryTextInCodePage932)
{
    for (int i = 0; i < 30; i++) {
        const MessageCase& c = Messages[i];
        const char* text = SetupMessages[i];
        ASSERT_TRUE(text != NULL) << "entry " << i;
        // In code page 932 no second byte is below 0x40, so these counts see whole characters.
        EXPECT_EQ(c.bytes, strlen(text)) << "entry " << i;
        EXPECT_EQ(Utf8Text((const WCHAR*)c.text), FromCodePage932(text)) << "entry " << i;
        EXPECT_EQ(c.spaces, CountByte(text, ' ')) << "entry " << i;
        EXPECT_EQ(c.lineFeeds, CountByte(text, '\n')) << "entry " << i;
        EXPECT_EQ(c.carriageReturns, CountByte(text, '\r')) << "entry " << i;
        EXPECT_EQ(c.lineFeeds + c.carriageReturns, CountControlBytes(text)) << "entry " << i;
    }
}

TEST(SetupMessages, EmptyEntries)
{
    for (int i : {7, 24, 29})
        EXPECT_STREQ("", SetupMessages[i]) << "entry " << i;
}

struct PlacementCase {
    int entry;
    size_t at;
    // The bytes found there.
    const char* bytes;
};

TEST(SetupMessages, SpacesControlsAndHalfWidthKatakanaInPlace)
{
    static const PlacementCase cases[] = {
        // Half-width katakana, one byte each: ﾄﾞﾗｲﾌﾞ and ｴﾗｰ.
        {4, 2, "\xC4\xDE\xD7\xB2\xCC\xDE\x82\xCC"},
        {28, 9, " \xB4\xD7\xB0"},
        // The name goes straight before the Japanese text, or one space before it.
        {2, 0, "%s\x83\x43"},
        {3, 0, "%s\x83\x43"},
        {10, 0, "%s \x82\xF0"},
        {17, 9, " \x82\xAA"},
        {18, 6, " \x82\xAA"},
        {19, 6, " \x82\xAA"},
        {20, 4, " \x82\xAA"},
        {21, 7, " \x82\xAA"},
        {22, 6, " \x82\xAA"},
        // 。 then the line feed; the two carriage returns in a row.
        {11, 38, "\x81\x42\n%s"},
        {13, 0, "%s\r\r\x82\xC9"},
    };
    for (const PlacementCase& c : cases) {
        const char* text = SetupMessages[c.entry];
        size_t length = strlen(c.bytes);
        ASSERT_LE(c.at + length, strlen(text)) << "entry " << c.entry;
        EXPECT_EQ(0, memcmp(text + c.at, c.bytes, length)) << "entry " << c.entry;
    }
}
