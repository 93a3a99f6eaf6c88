// The product registry store against the real registry of the Wine prefix.
#include "setup_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <string.h>

static const char ProductKey[] = "Software\\Quilmora\\Tessaven";

class RegistryStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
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
    BYTE data[512];
};

static RawValue ReadRaw(const char* keyPath, const char* valueName)
{
    RawValue value = {};
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    value.size = sizeof value.data;
    value.exists = RegQueryValueExA(key, valueName, NULL, &value.type, value.data, &value.size) ==
                   ERROR_SUCCESS;
    RegCloseKey(key);
    return value;
}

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
    ASSERT_FALSE(KeyExists("Software\\Quilmora"));
    EXPECT_EQ(1, WriteProductValue(NULL, "InstallPath", REG_SZ, path, 0));
    RawValue stored = ReadRaw(ProductKey, "InstallPath");
    EXPECT_TRUE(stored.exists);
    EXPECT_EQ((DWORD)REG_SZ, stored.type);
    EXPECT_STREQ(path, (const char*)stored.data);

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
    RegCloseKey(brand);
    EXPECT_EQ(0, WriteProductValue(NULL, "InstallPath", REG_SZ, "C:\\Tessaven", 0));
    EXPECT_EQ(0, WriteProductValue("Options", "Mode", REG_SZ, "full", 0));
    EXPECT_FALSE(KeyExists(ProductKey));
}

struct StoredSizeCase {
    const char* name;
    DWORD type;
    const void* data;
    DWORD sizeGiven;
    DWORD sizeStored;
};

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
    };
    for (const StoredSizeCase& c : cases) {
        ASSERT_EQ(1, WriteProductValue(NULL, "Value", c.type, c.data, c.sizeGiven)) << c.name;
        RawValue stored = ReadRaw(ProductKey, "Value");
        EXPECT_TRUE(stored.exists) << c.name;
        EXPECT_EQ(c.type, stored.type) << c.name;
        EXPECT_EQ(c.sizeStored, stored.size) << c.name;
        EXPECT_EQ(0, memcmp(c.data, stored.data, c.sizeStored)) << c.name;
    }
}

TEST_F(RegistryStore, WriteWhoseValueIsRefusedStillReportsTheKey)
{
    // No data behind a nonzero size: the platform refuses the value, the key was opened.
    EXPECT_EQ(1, WriteProductValue(NULL, "Broken", REG_BINARY, NULL, 16));
    EXPECT_TRUE(KeyExists(ProductKey));
    EXPECT_FALSE(ReadRaw(ProductKey, "Broken").exists);
}

struct ReadCase {
    const char* name;
    DWORD type;
    std::string stored; // bytes exactly as stored
    int result;
    // Wine's ANSI query ends an unterminated string with a zero where the buffer has room.
    size_t platformMayAdd;
};

TEST_F(RegistryStore, ReadCopiesWhatFitsAndLeavesTheRestUntouched)
{
    std::string fits259 = std::string(259, 'a') + '\0';
    std::string over = std::string(260, 'b') + '\0';
    const ReadCase cases[] = {
        {"a path with its terminator", REG_SZ, std::string("C:\\Tessaven", 12), 1, 0},
        {"a DWORD's 4 raw bytes, not text", REG_DWORD, std::string("\x78\x56\x34\x12", 4), 1, 0},
        {"binary bytes with no terminator added", REG_BINARY, "abc", 1, 0},
        {"a string stored without a terminator", REG_SZ, "abc", 1, 1},
        {"a zero-length value", REG_SZ, "", 1, 1},
        {"259 bytes and the terminator fill the buffer", REG_SZ, fits259, 1, 0},
        {"261 bytes do not fit 260: refused", REG_SZ, over, 0, 0},
        {"64 KiB of binary: refused", REG_BINARY, std::string(65536, 'c'), 0, 0},
    };
    for (const ReadCase& c : cases) {
        ASSERT_TRUE(SetInstallPathValue(c.type, c.stored.data(), (DWORD)c.stored.size())) << c.name;
        unsigned char buffer[MAX_PATH + 16];
        memset(buffer, 0xdd, sizeof buffer);
        EXPECT_EQ(c.result, ReadProductValue(NULL, "InstallPath", buffer)) << c.name;
        size_t copied = c.result ? c.stored.size() : 0;
        EXPECT_EQ(0, memcmp(c.stored.data(), buffer, copied)) << c.name;
        if (c.platformMayAdd && buffer[copied] == 0)
            copied++;
        for (size_t i = copied; i < sizeof buffer; i++)
            ASSERT_EQ(0xdd, buffer[i]) << c.name << ": byte " << i << " was written";
    }
}

TEST_F(RegistryStore, ReadOfWhatIsMissingLeavesTheBufferUntouched)
{
    unsigned char buffer[MAX_PATH];
    memset(buffer, 0xdd, sizeof buffer);
    EXPECT_EQ(0, ReadProductValue(NULL, "InstallPath", buffer)) << "no product key";
    ASSERT_EQ(1, WriteProductValue(NULL, "Other", REG_SZ, "x", 0));
    EXPECT_EQ(0, ReadProductValue(NULL, "InstallPath", buffer)) << "key without the value";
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
    ASSERT_EQ(1, WriteProductValue("", "Name", REG_SZ, "via empty section", 0));
    EXPECT_EQ(1, ReadProductValue(NULL, "Name", buffer));
    EXPECT_STREQ("via empty section", buffer);
}

TEST_F(RegistryStore, DeleteValueReportsWhetherTheKeyOpened)
{
    EXPECT_EQ(0, DeleteProductValue(NULL, "Name")) << "missing key";
    ASSERT_EQ(1, WriteProductValue(NULL, "Name", REG_SZ, "x", 0));
    EXPECT_EQ(1, DeleteProductValue(NULL, "Name"));
    EXPECT_FALSE(ReadRaw(ProductKey, "Name").exists);
    EXPECT_EQ(1, DeleteProductValue(NULL, "Name")) << "missing value under an existing key";
}

TEST_F(RegistryStore, DeleteKeyReturnsThePlatformsCode)
{
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, DeleteProductKey(NULL)) << "missing key";
    ASSERT_EQ(1, WriteProductValue("Sub", "Name", REG_SZ, "x", 0));
    ASSERT_EQ(1, WriteProductValue(NULL, "Name", REG_SZ, "y", 0));
    // One platform call decides, and it refuses a key that has subkeys: nothing is removed.
    EXPECT_EQ(ERROR_ACCESS_DENIED, DeleteProductKey(NULL)) << "key with a subkey";
    EXPECT_TRUE(ReadRaw(ProductKey, "Name").exists);
    EXPECT_TRUE(ReadRaw("Software\\Quilmora\\Tessaven\\Sub", "Name").exists);
    EXPECT_EQ(ERROR_SUCCESS, DeleteProductKey("Sub"));
    EXPECT_FALSE(KeyExists("Software\\Quilmora\\Tessaven\\Sub"));
    EXPECT_EQ(ERROR_SUCCESS, DeleteProductKey(NULL));
    EXPECT_FALSE(KeyExists(ProductKey));
    EXPECT_TRUE(KeyExists("Software\\Quilmora")) << "the brand key stays";
}

TEST_F(RegistryStore, KeyPathOver255BytesIsRefusedNotCut)
{
    // "Software\Quilmora\Tessaven\" is 27 bytes: a section of 228 bytes just fits.
    std::string fits(228, 's');
    std::string over(229, 's');
    char buffer[MAX_PATH];
    EXPECT_EQ(1, WriteProductValue(fits.c_str(), "Name", REG_SZ, "x", 0));
    EXPECT_EQ(1, ReadProductValue(fits.c_str(), "Name", buffer));

    EXPECT_EQ(0, WriteProductValue(over.c_str(), "Name", REG_SZ, "x", 0));
    EXPECT_EQ(0, ReadProductValue(over.c_str(), "Name", buffer));
    EXPECT_EQ(0, DeleteProductValue(over.c_str(), "Name"));
    EXPECT_EQ(ERROR_BUFFER_OVERFLOW, DeleteProductKey(over.c_str()));
    // Cut to 255 bytes, the path would have named the key that fits.
    EXPECT_EQ(1, ReadProductValue(fits.c_str(), "Name", buffer)) << "nothing else was touched";
}

// Sets a key's access list from its text form; the owner may always do so.
static bool SetKeyAccess(const char* keyPath, const char* accessList)
{
    PSECURITY_DESCRIPTOR descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(accessList, SDDL_REVISION_1,
                                                              &descriptor, NULL))
        return false;
    HKEY key;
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
    ASSERT_TRUE(SetKeyAccess(locked, "D:(A;;KR;;;WD)"));
    unsigned char buffer[MAX_PATH];
    memset(buffer, 0xdd, sizeof buffer);
    EXPECT_EQ(0, ReadProductValue("Locked", "Name", buffer)) << "full access was asked for";
    EXPECT_EQ(0xdd, buffer[0]);
    EXPECT_EQ(0, DeleteProductValue("Locked", "Name"));
    EXPECT_TRUE(ReadRaw(locked, "Name").exists) << "the value is still there";
    // Not opened with full access: nothing is written.
    EXPECT_EQ(0, WriteProductValue("Locked", "Name", REG_SZ, "changed", 0));
    EXPECT_STREQ("x", (const char*)ReadRaw(locked, "Name").data);
    ASSERT_TRUE(SetKeyAccess(locked, "D:(A;;KA;;;WD)"));
}
