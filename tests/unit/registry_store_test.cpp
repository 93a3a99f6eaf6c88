// The product registry store against the real registry of the Wine prefix.
#include "setup_helpers.h"
#include "test_support.h"
#include "wide_support.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <string.h>

// Runs the product store's write, read and delete calls, ANSI and wide, against the current user's
// registry hive and checks what they return and leave behind. The fixture clears the brand key
// around each of its tests, so a test can count on starting without any product key. Results are
// checked through helpers that query the registry directly, and values the store itself would not
// write are planted by direct setters, so an error shared by the store's writer and reader still
// shows. The last tests run again at other code pages, started through a name filter.
static const char ProductKey[] = "Software\\Quilmora\\Tessaven";

class RegistryStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Cleared before the test as well as after it: a run that was broken off skips TearDown,
        // and several tests begin by expecting that the key is missing.
        RemoveBrandKey();
    }
    void TearDown() override
    {
        RemoveBrandKey();
    }
};

// The raw value as the registry holds it, read without the store.
struct RawValue {
    bool exists;
    DWORD type;
    DWORD size;
    // A value over 512 bytes makes the query fail, so exists stays false for it. Use this only for
    // small values; Stored reads larger ones.
    BYTE data[512];
};

// Strings come back converted to the ANSI code page, so size counts code page bytes: "abc" with
// its terminator is 4 here and 8 through ReadRawW. A missing key and a missing value both give
// exists == false.
static RawValue ReadRaw(const char* keyPath, const char* valueName)
{
    // Zeroed first, so a failed read leaves an empty string in data, and a short text stored
    // without a terminator can still be compared as a C string.
    RawValue value = {};
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    // In and out: the capacity goes in, and the stored size in bytes comes back. Without it the
    // query would take the capacity to be 0.
    value.size = sizeof value.data;
    value.exists = RegQueryValueExA(key, valueName, NULL, &value.type, value.data, &value.size) ==
                   ERROR_SUCCESS;
    RegCloseKey(key);
    return value;
}

// The same through the wide query, which shows the value's UTF-16 bytes as stored.
static RawValue ReadRawW(const std::wstring& keyPath, const WCHAR* valueName)
{
    // Zeroed for the same reason as in ReadRaw; here a text ends at the first zero unit.
    RawValue value = {};
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        value.size = sizeof value.data;
        value.exists = RegQueryValueExW(key, valueName, NULL, &value.type, value.data,
                                        &value.size) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    return value;
}

// Plants InstallPath with exactly size bytes, making the product key if needed. The size may be
// odd or leave out the terminator, which the store's own string writes do not allow for.
static bool SetInstallPathValueW(DWORD type, const void* data, DWORD size)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quilmora\\Tessaven", 0, NULL, 0,
                        KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return false;
    // The platform may count a terminator that it finds right behind the data. The copy has a
    // nonzero unit there, so L"abc" given as 6 bytes is stored as 6 and not as 8.
    std::string exact = FollowedByNonzeroUnit(data, size);
    LONG status = RegSetValueExW(key, L"InstallPath", 0, type, (const BYTE*)exact.data(), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// False for every failure to open the key, so a key that refuses read access looks the same as a
// missing one.
static bool KeyExists(const char* keyPath)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

TEST_F(RegistryStore, WriteCreatesEveryMissingKey)
{
    const char* path = "C:\\Program Files\\Tessaven";
    // Makes sure that the brand key is missing too, so the write below has to make two levels and
    // not just the last one.
    ASSERT_FALSE(KeyExists("Software\\Quilmora"));
    // A NULL section means the product key itself. The size of 0 has no effect, because a REG_SZ
    // is measured by its text.
    EXPECT_EQ(1, WriteProductValue(NULL, "InstallPath", REG_SZ, path, 0));
    RawValue stored = ReadRaw(ProductKey, "InstallPath");
    EXPECT_TRUE(stored.exists);
    EXPECT_EQ((DWORD)REG_SZ, stored.type);
    EXPECT_STREQ(path, (const char*)stored.data);

    // This time only the last level is missing: the section becomes a key below the product key
    // that the first write made.
    EXPECT_EQ(1, WriteProductValue("Options", "Mode", REG_SZ, "full", 0));
    EXPECT_TRUE(ReadRaw("Software\\Quilmora\\Tessaven\\Options", "Mode").exists);
}

TEST_F(RegistryStore, WriteWhereTheKeyCannotBeMadeChangesNothing)
{
    // A lasting key cannot be made below a volatile one.
    HKEY brand;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quilmora", 0, NULL, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, NULL, &brand, NULL));
    // Closing the handle does not remove a volatile key. It stays in place for the writes below,
    // and TearDown deletes it.
    RegCloseKey(brand);
    EXPECT_EQ(0, WriteProductValue(NULL, "InstallPath", REG_SZ, "C:\\Tessaven", 0));
    EXPECT_EQ(0, WriteProductValue("Options", "Mode", REG_SZ, "full", 0));
    EXPECT_FALSE(KeyExists(ProductKey));
}

// Both sizes are in bytes, also for wide data. The data must be readable for sizeStored bytes,
// since it is the expected content too; "%TE" stored as 4 bytes counts on the literal's own zero.
struct StoredSizeCase {
    const char* name;
    DWORD type;
    const void* data;
    DWORD sizeGiven;
    DWORD sizeStored;
};

// With a sizeStored of 0 the memcmp compares nothing, and the case rests on the existence, type
// and size checks alone.
static void ExpectStored(const StoredSizeCase& c, const RawValue& stored)
{
    EXPECT_TRUE(stored.exists) << c.name;
    EXPECT_EQ(c.type, stored.type) << c.name;
    EXPECT_EQ(c.sizeStored, stored.size) << c.name;
    EXPECT_EQ(0, memcmp(c.data, stored.data, c.sizeStored)) << c.name;
}

TEST_F(RegistryStore, StoredSizeFollowsTheType)
{
    static const DWORD number = 0x12345678;
    static const BYTE bytes[] = {1, 2, 0, 4, 5, 6};
    static const StoredSizeCase cases[] = {
        {"REG_SZ stores length plus one, whatever the size says", REG_SZ, "abc", 100, 4},
        {"REG_SZ of an empty string stores the terminator", REG_SZ, "", 0, 1},
        {"REG_SZ in code page 932 counts bytes", REG_SZ, "表示", 1, 5},
        {"REG_DWORD stores 4, whatever the size says", REG_DWORD, &number, 1, 4},
        {"REG_BINARY stores exactly the size", REG_BINARY, bytes, 5, 5},
        {"REG_BINARY of size 0 stores nothing", REG_BINARY, bytes, 0, 0},
        {"REG_EXPAND_SZ takes the size as given", REG_EXPAND_SZ, "%TEMP%", 3, 3},
        {"REG_EXPAND_SZ reads nothing past the size, not even a terminator", REG_EXPAND_SZ, "%TE",
         3, 3},
        {"REG_MULTI_SZ takes the size as given", REG_MULTI_SZ, "a\0b\0\0", 5, 5},
    };
    for (const StoredSizeCase& c : cases) {
        ASSERT_EQ(1, WriteProductValue(NULL, "Value", c.type, c.data, c.sizeGiven)) << c.name;
        ExpectStored(c, ReadRaw(ProductKey, "Value"));
    }
}

TEST_F(RegistryStore, WideStoredSizeFollowsTheType)
{
    static const DWORD number = 0x12345678;
    static const BYTE bytes[] = {1, 2, 0, 4, 5, 6};
    // Sizes stay in bytes here. L"abc" is 3 units and a terminator, 4 * 2 = 8; the surrogate pair
    // text is 3 units and a terminator, also 8. The REG_EXPAND_SZ size of 6 covers only three
    // units, so L"%TE" is what gets stored.
    static const StoredSizeCase cases[] = {
        {"REG_SZ stores its units plus the terminator", REG_SZ, L"abc", 100, 8},
        {"REG_SZ of an empty string stores the terminator", REG_SZ, L"", 0, 2},
        {"REG_SZ counts a surrogate pair as two units", REG_SZ, L"𠮷田", 1, 8},
        {"REG_DWORD stores 4, whatever the size says", REG_DWORD, &number, 1, 4},
        {"REG_BINARY stores exactly the size", REG_BINARY, bytes, 5, 5},
        {"REG_EXPAND_SZ takes the size as given", REG_EXPAND_SZ, L"%TEMP%", 6, 6},
    };
    for (const StoredSizeCase& c : cases) {
        ASSERT_EQ(1, WriteProductValueW(NULL, L"Value", c.type, c.data, c.sizeGiven)) << c.name;
        // Read with the wide query, because the ANSI one would convert the strings and report
        // other sizes.
        ExpectStored(c, ReadRawW(L"Software\\Quilmora\\Tessaven", L"Value"));
    }
}

struct WideNameCase {
    const char* name;
    const WCHAR* section;
    const WCHAR* valueName;
    const WCHAR* text;
};

TEST_F(RegistryStore, WideNamesAndTextsOutsideTheCodePage)
{
    static const WideNameCase cases[] = {
        {"a section in Hangul", L"김철수", L"Name", L"René"},
        {"a value name with a surrogate pair", NULL, L"𠮷田", L"𠮷田"},
        {"section, name and text outside code page 932", L"René", L"김철수", L"𠮷田 René"},
    };
    for (const WideNameCase& c : cases) {
        // In bytes with the terminator: the surrogate pair text has 3 units, so (3 + 1) * 2 = 8.
        // The write gets 0 as its size and must work this out itself.
        DWORD size = (DWORD)(wcslen(c.text) + 1) * sizeof(WCHAR);
        ASSERT_EQ(1, WriteProductValueW(c.section, c.valueName, REG_SZ, c.text, 0)) << c.name;
        std::wstring keyPath = L"Software\\Quilmora\\Tessaven";
        if (c.section)
            keyPath += std::wstring(L"\\") + c.section;
        RawValue stored = ReadRawW(keyPath, c.valueName);
        EXPECT_TRUE(stored.exists) << c.name;
        EXPECT_EQ(size, stored.size) << c.name;
        EXPECT_EQ(0, memcmp(c.text, stored.data, size)) << c.name;

        // 520 bytes is the most a wide read gives; the 16 bytes after it catch a write past that
        // limit. The element type is unsigned so that a byte compares equal to 0xdd, which a
        // signed char would not.
        unsigned char buffer[MAX_PATH * sizeof(WCHAR) + 16];
        memset(buffer, 0xdd, sizeof buffer);
        EXPECT_EQ(1, ReadProductValueW(c.section, c.valueName, buffer)) << c.name;
        EXPECT_EQ(0, memcmp(c.text, buffer, size)) << c.name;
        // The first byte behind the value must still hold the fill: for a value of 8 bytes that is
        // buffer[8].
        EXPECT_EQ(0xdd, buffer[size]) << c.name << ": more than the value was written";
    }
}

TEST_F(RegistryStore, WriteWhoseValueIsRefusedStillReportsTheKey)
{
    // A name over the registry's 16,383 units: the platform refuses the value, the key was
    // opened.
    std::string name(16384, 'n');
    EXPECT_EQ(1, WriteProductValue(NULL, name.c_str(), REG_BINARY, "abc", 3));
    EXPECT_TRUE(KeyExists(ProductKey));
    EXPECT_FALSE(ReadRaw(ProductKey, name.c_str()).exists);
}

struct ReadCase {
    const char* name;
    DWORD type;
    // A std::string because values may hold zero bytes. A literal with zeros inside, or one whose
    // terminator is to be stored, needs the constructor with a count: "C:\\Tessaven" has 11
    // characters, so 12 takes in the terminator.
    std::string stored; // bytes exactly as stored
    int result;
};

// Stores InstallPath with exactly these bytes, through the ANSI or the wide setter.
typedef bool (*StoreFunction)(DWORD type, const void* data, DWORD size);
// Reads InstallPath into buffer through the operation under test.
typedef int (*ReadFunction)(void* buffer);

// Plants each value, reads it into a marked buffer and checks both the copied bytes and all the
// bytes after them. One table form serves the ANSI and the wide read, which differ only in the two
// functions passed in.
static void ExpectReads(const std::vector<ReadCase>& cases, StoreFunction store, ReadFunction read)
{
    for (const ReadCase& c : cases) {
        ASSERT_TRUE(store(c.type, c.stored.data(), (DWORD)c.stored.size())) << c.name;
        // Larger than either read's limit, so a copy that runs a little over lands in bytes that
        // are checked and not in other variables.
        unsigned char buffer[MAX_PATH * sizeof(WCHAR) + 16];
        memset(buffer, 0xdd, sizeof buffer);
        EXPECT_EQ(c.result, read(buffer)) << c.name;
        // A refused read must leave the whole buffer alone, so nothing counts as copied and the
        // loop below starts at byte 0. A read of "abc" starts it at byte 3, which also shows that
        // no terminator was added.
        size_t copied = c.result ? c.stored.size() : 0;
        EXPECT_EQ(0, memcmp(c.stored.data(), buffer, copied)) << c.name;
        for (size_t i = copied; i < sizeof buffer; i++)
            ASSERT_EQ(0xdd, buffer[i]) << c.name << ": byte " << i << " was written";
    }
}

TEST_F(RegistryStore, ReadCopiesWhatFitsAndLeavesTheRestUntouched)
{
    // 259 characters and the terminator are exactly the 260 bytes that the ANSI read may fill; the
    // next string is one byte longer.
    std::string fits259 = std::string(259, 'a') + '\0';
    std::string over = std::string(260, 'b') + '\0';
    // Each kana is 2 bytes in code page 932, so 130 of them and the terminator make 261 bytes, one
    // over the limit.
    std::string kana130;
    for (int i = 0; i < 130; i++)
        kana130 += "あ";
    kana130 += '\0';
    // The limit of 260 bytes holds for every type. For strings it applies to the size in the code
    // page, not to the number of units stored.
    const std::vector<ReadCase> cases = {
        {"a path with its terminator", REG_SZ, std::string("C:\\Tessaven", 12), 1},
        {"a DWORD's 4 raw bytes, not text", REG_DWORD, std::string("\x78\x56\x34\x12", 4), 1},
        {"binary bytes with no terminator added", REG_BINARY, "abc", 1},
        {"a string stored without a terminator", REG_SZ, "abc", 1},
        {"a zero-length value", REG_SZ, "", 1},
        {"259 bytes and the terminator fill the buffer", REG_SZ, fits259, 1},
        {"261 bytes do not fit 260: refused", REG_SZ, over, 0},
        {"64 KiB of binary: refused", REG_BINARY, std::string(65536, 'c'), 0},
        {"260 bytes of binary fit", REG_BINARY, std::string(260, 'd'), 1},
        {"261 bytes of binary: refused", REG_BINARY, std::string(261, 'd'), 0},
        // 260 units, which the wide query fetches whole, but 261 bytes in code page 932.
        {"130 kana and the terminator are 261 bytes: refused", REG_SZ, kana130, 0},
    };
    ExpectReads(cases, SetInstallPathValue,
                [](void* buffer) { return ReadProductValue(NULL, "InstallPath", buffer); });
}

// The bytes of the first units of text.
static std::string Units(const std::wstring& text, size_t units)
{
    // The count may be one more than the text's length, since c_str() ends in a zero unit:
    // Units(L"abc", 4) would include the terminator and Units(L"abc", 3) leaves it out.
    return std::string((const char*)text.c_str(), units * sizeof(WCHAR));
}

TEST_F(RegistryStore, WideReadCopiesWhatFitsAndLeavesTheRestUntouched)
{
    // 259 units and the terminator are 260 units or 520 bytes, which just fit; the next string
    // needs 522.
    std::wstring fits259 = std::wstring(259, L'あ');
    std::wstring over = std::wstring(260, L'い');
    // The wide limit is 520 bytes for every type, twice the ANSI one, and it is checked in bytes:
    // 521 bytes of binary are refused although they hold only 260 whole units.
    const std::vector<ReadCase> cases = {
        {"a path with its terminator", REG_SZ, Units(L"C:\\Tessaven", 12), 1},
        {"a string stored without a terminator gets none", REG_SZ, Units(L"abc", 3), 1},
        {"a DWORD's 4 raw bytes", REG_DWORD, std::string("\x78\x56\x34\x12", 4), 1},
        {"259 units and the terminator fill the 520 bytes", REG_SZ, Units(fits259, 260), 1},
        {"261 units do not fit 260: refused", REG_SZ, Units(over, 261), 0},
        {"520 bytes of binary fit", REG_BINARY, std::string(520, 'c'), 1},
        {"521 bytes of binary: refused", REG_BINARY, std::string(521, 'c'), 0},
        {"64 KiB of binary: refused", REG_BINARY, std::string(65536, 'c'), 0},
    };
    ExpectReads(cases, SetInstallPathValueW,
                [](void* buffer) { return ReadProductValueW(NULL, L"InstallPath", buffer); });
}

struct UnterminatedCase {
    const char* name;
    const WCHAR* text; // stored without its last unit, which is not a zero
    const char* ansi;  // what the ANSI read gives: the stored units, nothing added
};

// The platform's writes count a terminator that follows the data, so the store's ANSI write
// cannot leave one out; another program's wide write can.
TEST_F(RegistryStore, ReadOfAStringStoredWithoutTerminatorAddsNone)
{
    // The narrow kanji literal is compared with bytes of the ANSI code page, so the table holds
    // only where that is 932.
    SKIP_UNLESS(AnsiCodePageIs932);
    static const UnterminatedCase cases[] = {
        {"ASCII", L"abcd", "abc"},
        {"kanji whose second byte is 0x5C", L"表示x", "表示"},
    };
    for (const UnterminatedCase& c : cases) {
        // Leaves out the last unit: L"abcd" gives 3 units, stored as 6 bytes, and L"表示x" gives 2
        // units, stored as 4.
        DWORD units = (DWORD)wcslen(c.text) - 1;
        ASSERT_TRUE(SetInstallPathValueW(REG_SZ, c.text, units * sizeof(WCHAR))) << c.name;
        char buffer[MAX_PATH + 16];
        memset(buffer, 0xdd, sizeof buffer);
        ASSERT_EQ(1, ReadProductValue(NULL, "InstallPath", buffer)) << c.name;
        EXPECT_EQ(std::string(c.ansi), std::string(buffer, strlen(c.ansi))) << c.name;
        // Four bytes are expected for the kanji, so buffer[4] must still hold the fill. The cast
        // is needed because char may be signed, and 0xdd would then never compare equal.
        EXPECT_EQ((char)0xdd, buffer[strlen(c.ansi)]) << c.name << ": a terminator was added";

        WCHAR wide[MAX_PATH + 8];
        // memset fills bytes, so each untouched unit reads as 0xdddd.
        memset(wide, 0xdd, sizeof wide);
        ASSERT_EQ(1, ReadProductValueW(NULL, L"InstallPath", wide)) << c.name;
        EXPECT_EQ(0, memcmp(c.text, wide, units * sizeof(WCHAR))) << c.name;
        EXPECT_EQ((WCHAR)0xdddd, wide[units]) << c.name << ": a terminator was added";
    }
}

TEST_F(RegistryStore, ReadOfWhatIsMissingLeavesTheBufferUntouched)
{
    // All three failing reads share this buffer, and the loop at the end checks it once for all of
    // them.
    unsigned char buffer[MAX_PATH];
    memset(buffer, 0xdd, sizeof buffer);
    EXPECT_EQ(0, ReadProductValue(NULL, "InstallPath", buffer)) << "no product key";
    ASSERT_EQ(1, WriteProductValue(NULL, "Other", REG_SZ, "x", 0));
    EXPECT_EQ(0, ReadProductValue(NULL, "InstallPath", buffer)) << "key without the value";
    // "Other" does exist on the product key, so this also shows that a missing section is not
    // replaced by the product key.
    EXPECT_EQ(0, ReadProductValue("Missing", "Other", buffer)) << "missing section";
    for (unsigned char byte : buffer)
        ASSERT_EQ(0xdd, byte);
}

TEST_F(RegistryStore, SectionsAreKeysBelowTheProductKey)
{
    char buffer[MAX_PATH] = "";
    ASSERT_EQ(1, WriteProductValue("Sub", "Name", REG_SZ, "in section", 0));
    EXPECT_EQ(0, ReadProductValue(NULL, "Name", buffer)) << "the value is not on the product key";
    EXPECT_EQ(1, ReadProductValue("Sub", "Name", buffer));
    EXPECT_STREQ("in section", buffer);
}

TEST_F(RegistryStore, EmptySectionIsPassedWithItsTrailingBackslash)
{
    // The platform takes "...\Tessaven\" as the product key itself.
    char buffer[MAX_PATH] = "";
    // An empty section is not treated as NULL: the path gets its separator and nothing after it.
    // The value is then looked up with NULL to show that both name the same key.
    ASSERT_EQ(1, WriteProductValue("", "Name", REG_SZ, "via empty section", 0));
    EXPECT_EQ(1, ReadProductValue(NULL, "Name", buffer));
    EXPECT_STREQ("via empty section", buffer);
}

TEST_F(RegistryStore, DeleteValueReportsWhetherTheKeyOpened)
{
    // 0 means that the key did not open. Once it opens the result is 1, whether or not the value
    // was there to delete.
    EXPECT_EQ(0, DeleteProductValue(NULL, "Name")) << "missing key";
    ASSERT_EQ(1, WriteProductValue(NULL, "Name", REG_SZ, "x", 0));
    EXPECT_EQ(1, DeleteProductValue(NULL, "Name"));
    EXPECT_FALSE(ReadRaw(ProductKey, "Name").exists);
    EXPECT_EQ(1, DeleteProductValue(NULL, "Name")) << "missing value under an existing key";
}

TEST_F(RegistryStore, DeleteKeyReturnsThePlatformsCode)
{
    // Unlike the other operations, which give 1 or 0, this one returns a Windows error code, so
    // success is 0.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, DeleteProductKey(NULL)) << "missing key";
    ASSERT_EQ(1, WriteProductValue("Sub", "Name", REG_SZ, "x", 0));
    ASSERT_EQ(1, WriteProductValue(NULL, "Name", REG_SZ, "y", 0));
    // One platform call decides, and it refuses a key that has subkeys: nothing is removed.
    EXPECT_EQ(ERROR_ACCESS_DENIED, DeleteProductKey(NULL)) << "key with a subkey";
    EXPECT_TRUE(ReadRaw(ProductKey, "Name").exists);
    EXPECT_TRUE(ReadRaw("Software\\Quilmora\\Tessaven\\Sub", "Name").exists);
    // The subkey has to go first; after that the same call on the product key succeeds.
    EXPECT_EQ(ERROR_SUCCESS, DeleteProductKey("Sub"));
    EXPECT_FALSE(KeyExists("Software\\Quilmora\\Tessaven\\Sub"));
    EXPECT_EQ(ERROR_SUCCESS, DeleteProductKey(NULL));
    EXPECT_FALSE(KeyExists(ProductKey));
    EXPECT_TRUE(KeyExists("Software\\Quilmora")) << "the brand key stays";
}

TEST_F(RegistryStore, KeyPathOver255BytesIsRefusedNotCut)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    // "Software\Quilmora\Tessaven\" is 27 bytes: a section of 228 bytes just fits.
    std::string fits(228, 's');
    // 27 + 228 = 255 bytes is the longest path accepted, and one more character makes 256.
    std::string over(229, 's');
    char buffer[MAX_PATH];
    EXPECT_EQ(1, WriteProductValue(fits.c_str(), "Name", REG_SZ, "x", 0));
    EXPECT_EQ(1, ReadProductValue(fits.c_str(), "Name", buffer));

    EXPECT_EQ(0, WriteProductValue(over.c_str(), "Name", REG_SZ, "x", 0));
    EXPECT_EQ(0, ReadProductValue(over.c_str(), "Name", buffer));
    EXPECT_EQ(0, DeleteProductValue(over.c_str(), "Name"));
    // The other operations report a path that is too long as 0; the key deletion has an error code
    // to give.
    EXPECT_EQ(ERROR_BUFFER_OVERFLOW, DeleteProductKey(over.c_str()));
    // Cut to 255 bytes, the path would have named the key that fits.
    EXPECT_EQ(1, ReadProductValue(fits.c_str(), "Name", buffer)) << "nothing else was touched";

    // 115 kana: 257 bytes with the product key, though only 142 units.
    std::string kana;
    // 27 + 115 * 2 = 257 bytes, over the limit, while a count of units, 27 + 115 = 142, would let
    // it through.
    for (int i = 0; i < 115; i++)
        kana += "あ";
    EXPECT_EQ(0, WriteProductValue(kana.c_str(), "Name", REG_SZ, "x", 0)) << "kana";
    // The wide call does accept this path and makes the key. The ANSI read and deletion below are
    // therefore refused for the length and not because the key is missing.
    ASSERT_EQ(1, WriteProductValueW(WideText(kana).c_str(), L"Name", REG_SZ, L"x", 0));
    EXPECT_EQ(0, ReadProductValue(kana.c_str(), "Name", buffer)) << "kana";
    EXPECT_EQ(0, DeleteProductValue(kana.c_str(), "Name")) << "kana";
}

// Sets a key's access list from its text form; the owner may always do so.
static bool SetKeyAccess(const char* keyPath, const char* accessList)
{
    // The conversion allocates the descriptor, and it belongs to this function until LocalFree,
    // which runs whether or not the key opens.
    PSECURITY_DESCRIPTOR descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(accessList, SDDL_REVISION_1,
                                                              &descriptor, NULL))
        return false;
    HKEY key;
    // Asks only for the right to change the access list. The owner keeps that right even when the
    // list grants read access alone, so the same function can lock a key and later unlock it.
    LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, WRITE_DAC, &key);
    if (status == ERROR_SUCCESS) {
        status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
        RegCloseKey(key);
    }
    LocalFree(descriptor);
    return status == ERROR_SUCCESS;
}

TEST_F(RegistryStore, KeyWithReadAccessOnlyIsNotOpened)
{
    const char* locked = "Software\\Quilmora\\Tessaven\\Locked";
    ASSERT_EQ(1, WriteProductValue("Locked", "Name", REG_SZ, "x", 0));
    // Grants everyone read access and nothing more, so an open that asks for full access fails
    // while ReadRaw, which asks for read access, still works.
    ASSERT_TRUE(SetKeyAccess(locked, "D:(A;;KR;;;WD)"));
    unsigned char buffer[MAX_PATH];
    memset(buffer, 0xdd, sizeof buffer);
    EXPECT_EQ(0, ReadProductValue("Locked", "Name", buffer)) << "full access was asked for";
    EXPECT_EQ(0xdd, buffer[0]);
    EXPECT_EQ(0, DeleteProductValue("Locked", "Name"));
    EXPECT_TRUE(ReadRaw(locked, "Name").exists) << "the value is still there";
    // Not opened with full access: nothing is written.
    EXPECT_EQ(0, WriteProductValue("Locked", "Name", REG_SZ, "changed", 0));
    // The RawValue is a temporary that lives until the end of this statement, so the pointer into
    // its data stays valid for the comparison.
    EXPECT_STREQ("x", (const char*)ReadRaw(locked, "Name").data);
    // Full access comes back so that TearDown can remove the key. The checks since the key was
    // locked are EXPECTs, which do not leave the test, so this line is reached even if one of them
    // fails.
    ASSERT_TRUE(SetKeyAccess(locked, "D:(A;;KA;;;WD)"));
}

TEST_F(RegistryStore, WideKeyPathOver255UnitsIsRefusedNotCut)
{
    // "Software\Quilmora\Tessaven\" is 27 units: a section of 228 just fits, though its
    // kana take 456 bytes in code page 932.
    std::wstring fits(228, L'あ');
    // 27 + 229 = 256 units, one over the limit. The wide calls count units, so the same 228 kana
    // that are far too long for the ANSI calls are accepted here.
    std::wstring over(229, L'あ');
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(1, WriteProductValueW(fits.c_str(), L"Name", REG_SZ, L"x", 0));
    EXPECT_EQ(1, ReadProductValueW(fits.c_str(), L"Name", buffer));
    EXPECT_STREQ(L"x", buffer);

    // Writes "y" where the key that fits holds "x": if the path were cut, the last read would show
    // the change.
    EXPECT_EQ(0, WriteProductValueW(over.c_str(), L"Name", REG_SZ, L"y", 0));
    EXPECT_EQ(0, ReadProductValueW(over.c_str(), L"Name", buffer));
    // Cut to 255 units, the path would have named the key that fits.
    EXPECT_EQ(1, ReadProductValueW(fits.c_str(), L"Name", buffer));
    EXPECT_STREQ(L"x", buffer) << "nothing else was touched";
}

struct HandleCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // static data.
    void (*call)();
};

// A setup program calls these many times: each call closes every key it opened.
TEST_F(RegistryStore, CallsLeaveNoKeyOpen)
{
    // Static so that lambdas without captures can use it, and 520 bytes because the wide read may
    // fill that much.
    static char buffer[MAX_PATH * sizeof(WCHAR)];
    static const HandleCase cases[] = {
        {"a read that succeeds", [] { ReadProductValue(NULL, "InstallPath", buffer); }},
        {"a wide read that succeeds", [] { ReadProductValueW(NULL, L"InstallPath", buffer); }},
        {"a read of a missing value", [] { ReadProductValue(NULL, "Missing", buffer); }},
        {"a read of a value too large", [] { ReadProductValue(NULL, "Large", buffer); }},
        {"a read of a text the code page cannot name",
         [] { ReadProductValue(NULL, "Hangul", buffer); }},
        {"a write", [] { WriteProductValue(NULL, "Written", REG_SZ, "x", 0); }},
        {"a wide write", [] { WriteProductValueW(NULL, L"Written", REG_SZ, L"x", 0); }},
        {"a deletion of a value", [] { DeleteProductValue(NULL, "Deleted"); }},
        {"a wide deletion of a value", [] { DeleteProductValueW(NULL, L"Deleted"); }},
    };
    ASSERT_TRUE(SetInstallPath("C:\\Tessaven"));
    // 600 bytes exceed both read limits, so this value takes the refusing path.
    ASSERT_EQ(1, WriteProductValue(NULL, "Large", REG_BINARY, std::string(600, 'L').c_str(), 600));
    static const WCHAR hangul[] = L"김철수"; // kept out of the macro, which quotes it in 932
    ASSERT_EQ(1, WriteProductValueW(NULL, L"Hangul", REG_SZ, hangul, 0));
    for (const HandleCase& c : cases) {
        c.call(); // the first call may open what the process keeps, such as the user's root key
        int before = ProcessHandleCount();
        // Without this check, a handle list that cannot be read would give 0 both times, and the
        // comparison would pass without having shown anything.
        ASSERT_GT(before, 0) << "the handle list cannot be read";
        // Many calls make a leak plain: one key left open by each call would raise the count by
        // 100.
        for (int i = 0; i < 100; i++)
            c.call();
        EXPECT_EQ(before, ProcessHandleCount()) << c.name << ": handles left open by 100 calls";
    }
}

// --- What an adopter's ANSI calls meet ------------------------------------------------------

// Whether the product key holds valueName with exactly the units expected, however large.
static std::string Stored(const std::wstring& valueName, const std::wstring& expected)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quilmora\\Tessaven", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return "no key";
    // Much larger than RawValue's 512 bytes, for the long values below. A value over 65536 bytes
    // would fail the query and be reported as nothing stored.
    std::vector<BYTE> data(65536);
    DWORD size = (DWORD)data.size();
    LONG status = RegQueryValueExW(key, valueName.c_str(), NULL, NULL, data.data(), &size);
    RegCloseKey(key);
    DWORD bytes = (DWORD)(expected.size() * sizeof(WCHAR));
    if (status != ERROR_SUCCESS)
        return "nothing stored";
    if (size != bytes)
        return "stored " + std::to_string(size) + " bytes";
    return memcmp(data.data(), expected.data(), bytes) ? "stored other bytes" : "stored as given";
}

static std::string LongValueName()
{
    std::string name(300, 'n');
    int wrote = WriteProductValue(NULL, name.c_str(), REG_SZ, "x", 0);
    // A count of 2 takes the literal's terminator along: two units, 4 bytes.
    std::string stored = Stored(std::wstring(300, L'n'), std::wstring(L"x", 2));
    char buffer[MAX_PATH + 16];
    memset(buffer, 0xdd, sizeof buffer);
    int read = ReadProductValue(NULL, name.c_str(), buffer);
    int deleted = DeleteProductValue(NULL, name.c_str());
    // The calls ran as separate statements because each needs what the one before left, while the
    // last Stored runs after the deletion. The three bytes compared are the text, its terminator
    // and one byte of fill, so a read that gave more or less than 2 bytes shows as other bytes.
    return "write " + std::to_string(wrote) + ", " + stored + "; read " + std::to_string(read) +
           (memcmp(buffer, "x\0\xdd", 3) ? " other bytes" : " x") + "; delete " +
           std::to_string(deleted) + ", " + Stored(std::wstring(300, L'n'), std::wstring(L"x", 2));
}

static std::string LongString()
{
    // 1999 characters and the terminator make the 2000 bytes, which are 4000 bytes once stored as
    // UTF-16.
    std::string text(1999, 's');
    int wrote = WriteProductValue(NULL, "Text", REG_SZ, text.c_str(), 0);
    return "write " + std::to_string(wrote) + ", " +
           Stored(L"Text", std::wstring(1999, L's') + L'\0');
}

static std::string LongList()
{
    // Two strings and the list's closing zero: 1102 bytes.
    std::string list = std::string(599, 'a') + '\0' + std::string(500, 'b') + '\0' + '\0';
    // The size is passed because a list has zeros inside: 599 + 1 + 500 + 1 + 1 = 1102. Stopping
    // at the first zero would keep only the first string.
    int wrote = WriteProductValue(NULL, "List", REG_MULTI_SZ, list.data(), (DWORD)list.size());
    std::wstring units = std::wstring(599, L'a') + L'\0' + std::wstring(500, L'b') + L'\0' + L'\0';
    return "write " + std::to_string(list.size()) + " bytes " + std::to_string(wrote) + ", " +
           Stored(L"List", units);
}

static std::string StringOf521Bytes()
{
    // 260 units and one byte more: 260 bytes in the ANSI code page.
    std::string bytes = std::string((const char*)std::wstring(260, L'r').c_str(), 520) + 'r';
    // Planted directly, as the odd size leaves half a unit at the end. The stored size is over
    // 520, yet what counts for the ANSI read is the converted size, and 260 bytes just fit.
    if (!SetInstallPathValueW(REG_SZ, bytes.data(), (DWORD)bytes.size()))
        return "the value could not be set";
    unsigned char buffer[MAX_PATH + 16];
    memset(buffer, 0xdd, sizeof buffer);
    int read = ReadProductValue(NULL, "InstallPath", buffer);
    // Counts the bytes up to the first that still holds the fill. This works because the expected
    // text has no byte 0xdd in it; the 16 extra bytes let the count go past 260.
    size_t written = 0;
    while (written < sizeof buffer && buffer[written] != 0xdd)
        written++;
    return "read " + std::to_string(read) + ", " + std::to_string(written) + " bytes written" +
           (std::string(written, 'r') == std::string((char*)buffer, written) ? "" : ", not r");
}

static std::string UndefinedSectionKey()
{
    // A look-alike is what a conversion without refusal names: "ab" or "ab" and a default.
    WCHAR lookAlike[16] = L"";
    // Converted without the flag that refuses undefined bytes, so this gives the name that a
    // lenient conversion would have deleted. The length of -1 includes the terminator.
    MultiByteToWideChar(CP_ACP, 0, "ab\x82", -1, lookAlike, ARRAYSIZE(lookAlike));
    std::wstring product = L"Software\\Quilmora\\Tessaven\\";
    // Both keys are made first, so that a deletion that hits either of them shows. If the two
    // names are equal, the second write just repeats the first.
    if (WriteProductValueW(L"ab", L"Name", REG_SZ, L"x", 0) != 1 ||
        WriteProductValueW(lookAlike, L"Name", REG_SZ, L"x", 0) != 1)
        return "the keys could not be made";
    // Refused as the other operations refuse it, not by the platform for a name it made up.
    LONG result = DeleteProductKey("ab\x82");
    return "returned " + std::to_string(result) +
           (KeyExistsW(product + L"ab") ? ", ab kept" : ", ab gone") +
           (KeyExistsW(product + lookAlike) ? ", look-alike kept" : ", look-alike gone");
}

// Whether "ab\x82" ends in a lead byte alone at this code page; 1252 defines every byte.
static bool LeadByteAloneIsUndefined(const char** why)
{
    // Static because the caller keeps a pointer to it through why after the function has returned.
    static char reason[160];
    snprintf(reason, sizeof reason,
             "a section ending in a lead byte alone: needs ANSI code page 932 or another that "
             "leaves \"ab\\x82\" undefined; this system's is %u",
             GetACP());
    *why = reason;
    // With this flag the conversion returns 0 for an undefined byte. No output buffer is given,
    // since only success or failure matters.
    return !MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "ab\x82", -1, NULL, 0);
}

// The function makes the calls and describes their results and what they left in one line of text,
// which must equal expected exactly.
struct AdopterCase {
    const char* name;
    std::string (*call)(); // what the calls gave and left
    std::string expected;
    bool (*runsHere)(const char** why); // NULL for a case that runs at any code page
};

TEST_F(RegistryStore, AnsiCallsKeepTheirResults)
{
    const AdopterCase cases[] = {
        {"a 300-character value name is handed on whole", LongValueName,
         "write 1, stored as given; read 1 x; delete 1, nothing stored", NULL},
        {"2000 bytes of REG_SZ", LongString, "write 1, stored as given", NULL},
        {"1102 bytes of REG_MULTI_SZ", LongList, "write 1102 bytes 1, stored as given", NULL},
        {"a 521-byte REG_SZ is 260 bytes in the code page", StringOf521Bytes,
         "read 1, 260 bytes written", NULL},
        {"a section ending in a lead byte alone", UndefinedSectionKey,
         "returned " + std::to_string(ERROR_NO_UNICODE_TRANSLATION) + ", ab kept, look-alike kept",
         LeadByteAloneIsUndefined},
    };
    // The reasons are collected and reported at the end, because GTEST_SKIP leaves the test at
    // once and the cases after it would not run.
    std::string skipped;
    for (const AdopterCase& c : cases) {
        const char* why = "";
        if (c.runsHere && !c.runsHere(&why)) {
            skipped += (skipped.empty() ? "" : "; ") + std::string(why);
            continue;
        }
        // SetUp runs once for the whole table, so each case clears the key itself; otherwise
        // values of an earlier case could be taken for its own.
        RemoveBrandKey();
        EXPECT_EQ(c.expected, c.call()) << c.name;
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST_F(RegistryStore, WideDeletionsNameWhatTheCodePageCannot)
{
    static const WCHAR section[] = L"김철수";
    static const WCHAR name[] = L"𠮷田";
    static const WCHAR text[] = L"René"; // kept out of the macro, which quotes it in 932
    const std::wstring sectionKey = std::wstring(L"Software\\Quilmora\\Tessaven\\") + section;
    EXPECT_EQ(0, DeleteProductValueW(section, name)) << "missing key";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, DeleteProductKeyW(section)) << "missing key";

    ASSERT_EQ(1, WriteProductValueW(section, name, REG_SZ, text, 0));
    // A second value in the section shows that deleting the first leaves its neighbours, and that
    // the key itself stays.
    ASSERT_EQ(1, WriteProductValueW(section, L"Other", REG_SZ, L"x", 0));
    EXPECT_EQ(1, DeleteProductValueW(section, name));
    EXPECT_FALSE(ReadRawW(sectionKey, name).exists);
    EXPECT_TRUE(ReadRawW(sectionKey, L"Other").exists) << "only the one value goes";
    EXPECT_EQ(1, DeleteProductValueW(section, name)) << "missing value under an existing key";

    // One platform call decides: a key with subkeys stays whole.
    EXPECT_EQ(ERROR_ACCESS_DENIED, DeleteProductKeyW(NULL)) << "key with a subkey";
    EXPECT_TRUE(KeyExistsW(sectionKey));
    // From the bottom up: the product key can go only once its section is gone.
    EXPECT_EQ(ERROR_SUCCESS, DeleteProductKeyW(section));
    EXPECT_FALSE(KeyExistsW(sectionKey));
    EXPECT_EQ(ERROR_SUCCESS, DeleteProductKeyW(NULL));
    EXPECT_FALSE(KeyExists(ProductKey));
    EXPECT_TRUE(KeyExists("Software\\Quilmora")) << "the brand key stays";
}

TEST_F(RegistryStore, WideDeletionsRefuseKeyPathsOver255Units)
{
    // 27 units of product key and a separator: 228 units of section just fit.
    std::wstring fits(228, L'あ');
    // 256 units with the product key and separator, one too many.
    std::wstring over(229, L'あ');
    // The key that a cut path would name has to exist, or a wrong deletion could not be noticed.
    ASSERT_EQ(1, WriteProductValueW(fits.c_str(), L"Name", REG_SZ, L"x", 0));
    EXPECT_EQ(0, DeleteProductValueW(over.c_str(), L"Name"));
    EXPECT_EQ(ERROR_BUFFER_OVERFLOW, DeleteProductKeyW(over.c_str()));
    // Cut to 255 units, the path would have named the key that fits.
    EXPECT_TRUE(ReadRawW(L"Software\\Quilmora\\Tessaven\\" + fits, L"Name").exists);
    EXPECT_EQ(1, DeleteProductValueW(fits.c_str(), L"Name"));
    EXPECT_EQ(ERROR_SUCCESS, DeleteProductKeyW(fits.c_str()));
}

// --- The same rules at code pages 932, 1252 and 65001 ----------------------------------------

class RegistryStoreAtAnyCodePage : public RegistryStore
{
  protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so at an unexpected code page
        // there is one clear failure and not a row of misleading ones.
        ASSERT_TRUE(RunsAtExpectedCodePage()) << "code page " << GetACP();
        RegistryStore::SetUp();
    }
};

TEST_F(RegistryStoreAtAnyCodePage, ReadGivesTheCodePagesExactFormOrRefuses)
{
    for (const CodePageText& text : CodePageTexts) {
        // Written through the wide call, which can store every text, so that the ANSI read alone
        // is under test.
        ASSERT_EQ(1, WriteProductValueW(NULL, L"Value", REG_SZ, text.wide, 0)) << text.name;
        char buffer[MAX_PATH + 16];
        memset(buffer, 0xdd, sizeof buffer);
        // NULL when the current code page has no exact form for the text; the read must then be
        // refused.
        const char* form = AnsiForm(text);
        // Never a best fit: not "Rene", "C:\\" or "??".
        ASSERT_EQ(form ? 1 : 0, ReadProductValue(NULL, "Value", buffer)) << text.name;
        // The terminator was stored, so it is read too. For a refused text this is 0, and the
        // check at the end then looks at the very first byte.
        size_t written = form ? strlen(form) + 1 : 0;
        if (form) {
            EXPECT_STREQ(form, buffer) << text.name;
        }
        EXPECT_EQ((char)0xdd, buffer[written]) << text.name << ": more was written";
    }
}

TEST_F(RegistryStoreAtAnyCodePage, WriteStoresTheTextsThatTheCodePageNames)
{
    for (const CodePageText& text : CodePageTexts) {
        const char* form = AnsiForm(text);
        // Texts that the code page cannot name have no ANSI form to pass in.
        if (!form)
            continue;
        // The text as section, value name and value at once.
        ASSERT_EQ(1, WriteProductValue(form, form, REG_SZ, form, 0)) << text.name;
        // Looked up by the wide names, so a section or value name that was converted wrongly shows
        // as a missing value.
        RawValue stored =
            ReadRawW(std::wstring(L"Software\\Quilmora\\Tessaven\\") + text.wide, text.wide);
        EXPECT_TRUE(stored.exists) << text.name;
        EXPECT_EQ((wcslen(text.wide) + 1) * sizeof(WCHAR), stored.size) << text.name;
        EXPECT_EQ(0, memcmp(text.wide, stored.data, stored.size)) << text.name;
    }
}

TEST_F(RegistryStoreAtAnyCodePage, BytesTheCodePageDoesNotDefineAreRefused)
{
    char buffer[MAX_PATH];
    for (const std::string& bad : InvalidAnsiTexts()) {
        const char* text = bad.c_str();
        EXPECT_EQ(0, WriteProductValue(NULL, "Value", REG_SZ, text, 0)) << "value";
        EXPECT_EQ(0, WriteProductValue(NULL, "Value", REG_MULTI_SZ, text, bad.size() + 1))
            << "list";
        EXPECT_EQ(0, WriteProductValue(NULL, text, REG_SZ, "x", 0)) << "value name";
        EXPECT_EQ(0, WriteProductValue(text, "Value", REG_SZ, "x", 0)) << "section";
        // A refusal must come before the key is made: not even an empty product key may be left by
        // the writes above.
        EXPECT_FALSE(KeyExists(ProductKey)) << "something was written";
        // Makes the product key, so the deletion of a value below gets as far as it can. For a
        // value that is merely missing it would return 1; the 0 comes from the bytes.
        ASSERT_EQ(1, WriteProductValue(NULL, "Value", REG_SZ, "x", 0));
        EXPECT_EQ(0, ReadProductValue(NULL, text, buffer)) << "value name";
        EXPECT_EQ(0, DeleteProductValue(NULL, text)) << "value name";
        EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, DeleteProductKey(text)) << "section";
        // The next text needs the key gone again, or its check that nothing was written would
        // fail.
        RemoveBrandKey();
    }
    // The same calls with defined bytes do write: what was refused was the bytes.
    EXPECT_EQ(1, WriteProductValue("Section", "Value", REG_MULTI_SZ, "a\0b\0", 5));
    // Five characters, the two strings with their zeros and the closing zero, become 5 units or 10
    // bytes.
    EXPECT_EQ(10u, ReadRawW(L"Software\\Quilmora\\Tessaven\\Section", L"Value").size);
}

TEST(RegistryStoreCodePages, RulesHoldAtCodePages65001And1252)
{
    // The filter selects tests by the fixture's name, so renaming the fixture means changing this
    // string as well; otherwise it matches no test.
    ExpectPassAtCodePages65001And1252("RegistryStoreAtAnyCodePage.*");
}
