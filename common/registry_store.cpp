// Named values of the product under HKEY_CURRENT_USER\Software\<brand>\<title>. The registry
// holds names and strings as UTF-16: the ANSI operations convert losslessly and run the wide
// ones.
#include "bounded_text.h"
#include "setup_helpers.h"
#include "wide_text.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

// Key paths hold at most 255 units; longer ones are refused rather than cut.
typedef WCHAR KeyText[256];

// The key path holds at most 255 bytes; a longer one is refused rather than cut.
static int ComposeKeyPath(char (&keyPath)[256], const char* section)
{
    if (section)
        return SetupHelpers_FormatFits(keyPath, sizeof keyPath, "Software\\%s\\%s\\%s",
                                       ProductBrand, ProductTitle, section);
    return SetupHelpers_FormatFits(keyPath, sizeof keyPath, "Software\\%s\\%s", ProductBrand,
                                   ProductTitle);
}

// The identity is in the program's code page for it, whatever the process runs at.
static int IdentityToWide(const char* text, KeyText& wide)
{
    return SetupHelpers_CodePageToWide(ProductCodePage, text, -1, wide, ARRAYSIZE(wide)) >= 0;
}

static int ComposeKeyPathW(KeyText& keyPath, const WCHAR* section)
{
    KeyText brand;
    KeyText title;
    if (!IdentityToWide(ProductBrand, brand) || !IdentityToWide(ProductTitle, title))
        return 0;
    if (section)
        return SetupHelpers_JoinWide(keyPath, ARRAYSIZE(keyPath), L"Software\\", brand, L"\\",
                                     title, L"\\", section, nullptr);
    return SetupHelpers_JoinWide(keyPath, ARRAYSIZE(keyPath), L"Software\\", brand, L"\\", title,
                                 nullptr);
}

static HKEY OpenProductKeyW(const WCHAR* section)
{
    KeyText keyPath;
    HKEY key;
    if (!ComposeKeyPathW(keyPath, section))
        return NULL;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return NULL;
    return key;
}

// An ANSI section and value name in the form the wide operations take; NULL stays NULL. The
// section fits its key path; the name is as long as it is, in a block of its own.
struct WideKeyTexts {
    KeyText sectionUnits;
    WCHAR* nameUnits;
    const WCHAR* section;
    const WCHAR* valueName;
};

// ERROR_SUCCESS, with the name's block to free with FreeKeyTexts; ERROR_BUFFER_OVERFLOW when
// the key path exceeds its 255 bytes, ERROR_NO_UNICODE_TRANSLATION when a text does not
// convert, with nothing to free.
static LONG KeyTextsToWide(const char* section, const char* valueName, WideKeyTexts* wide)
{
    char keyPath[256];
    int units;
    if (!ComposeKeyPath(keyPath, section))
        return ERROR_BUFFER_OVERFLOW;
    if (section &&
        SetupHelpers_AnsiToWide(section, -1, wide->sectionUnits, ARRAYSIZE(wide->sectionUnits)) < 0)
        return ERROR_NO_UNICODE_TRANSLATION;
    wide->nameUnits = valueName ? SetupHelpers_NewWide(valueName, -1, 0, &units) : NULL;
    if (valueName && !wide->nameUnits)
        return ERROR_NO_UNICODE_TRANSLATION;
    wide->section = section ? wide->sectionUnits : NULL;
    wide->valueName = wide->nameUnits;
    return ERROR_SUCCESS;
}

static void FreeKeyTexts(WideKeyTexts* wide)
{
    free(wide->nameUnits);
}

static int IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Data is null only where no byte of it would be read: a type other than REG_SZ and REG_DWORD,
// with a size of 0.
static int DataGiven(DWORD type, const void* data, DWORD size)
{
    return data || (type != REG_SZ && type != REG_DWORD && size == 0);
}

static DWORD StoredSize(DWORD type, const void* data, DWORD size)
{
    switch (type) {
    case REG_SZ:
        return ((DWORD)wcslen((const WCHAR*)data) + 1) * sizeof(WCHAR);
    case REG_DWORD:
        return sizeof(DWORD);
    }
    return size;
}

int WriteProductValueW(const WCHAR* section, const WCHAR* valueName, DWORD type, const void* data,
                       DWORD size)
{
    KeyText keyPath;
    HKEY key;
    if (!DataGiven(type, data, size) || !ComposeKeyPathW(keyPath, section))
        return 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return 0;
    RegSetValueExW(key, valueName, 0, type, (const BYTE*)data, StoredSize(type, data, size));
    RegCloseKey(key);
    return 1;
}

// The bytes of ANSI string data to store: a REG_SZ with its terminator, whatever size says;
// the other string types exactly size bytes, and not one byte read past them.
static DWORD AnsiStoredSize(DWORD type, const void* data, DWORD size)
{
    return type == REG_SZ ? (DWORD)strlen((const char*)data) + 1 : size;
}

// ANSI string data in UTF-16, as long as it is; 0 with nothing written when it does not
// convert.
static int WriteAnsiString(const WCHAR* section, const WCHAR* valueName, DWORD type,
                           const void* data, DWORD size)
{
    // One unit more for the mark after the data: the platform's write also counts the unit
    // after the data when that is a zero, and the size is settled already.
    int units;
    DWORD bytes = AnsiStoredSize(type, data, size);
    WCHAR* text =
        bytes <= INT_MAX ? SetupHelpers_NewWide((const char*)data, (int)bytes, 1, &units) : NULL;
    if (!text)
        return 0;
    text[units] = L'?';
    int written = WriteProductValueW(section, valueName, type, text, (DWORD)units * sizeof(WCHAR));
    free(text);
    return written;
}

int WriteProductValue(const char* section, const char* valueName, DWORD type, const void* data,
                      DWORD size)
{
    WideKeyTexts wide;
    if (!DataGiven(type, data, size) || KeyTextsToWide(section, valueName, &wide) != ERROR_SUCCESS)
        return 0;
    int written = IsStringType(type)
                      ? WriteAnsiString(wide.section, wide.valueName, type, data, size)
                      : WriteProductValueW(wide.section, wide.valueName, type, data, size);
    FreeKeyTexts(&wide);
    return written;
}

// The value's type and bytes, in a block from malloc as large as the value; NULL when the key
// cannot be opened or the value is missing. Fetched here first, so that a value too large leaves
// the caller's buffer untouched.
static BYTE* FetchProductValue(const WCHAR* section, const WCHAR* valueName, DWORD* type,
                               DWORD* size)
{
    HKEY key = OpenProductKeyW(section);
    if (!key)
        return NULL;
    BYTE* value = NULL;
    if (RegQueryValueExW(key, valueName, NULL, NULL, NULL, size) == ERROR_SUCCESS)
        value = (BYTE*)malloc(*size);
    // A value that grew since the first query is not taken in part.
    if (value && RegQueryValueExW(key, valueName, NULL, type, value, size) != ERROR_SUCCESS) {
        free(value);
        value = NULL;
    }
    RegCloseKey(key);
    return value;
}

int ReadProductValueW(const WCHAR* section, const WCHAR* valueName, void* buffer)
{
    DWORD type;
    DWORD size;
    BYTE* value = buffer ? FetchProductValue(section, valueName, &type, &size) : NULL;
    if (!value)
        return 0;
    int fits = size <= MAX_PATH * sizeof(WCHAR);
    if (fits)
        memcpy(buffer, value, size);
    free(value);
    return fits;
}

// A string's units in the ANSI code page into text, which holds MAX_PATH bytes, as stored: no
// terminator is added, and an odd last byte is no unit. -1 when they do not fit or the code
// page cannot name them exactly.
static int StoredStringToAnsi(const BYTE* value, DWORD size, char (&text)[MAX_PATH])
{
    return SetupHelpers_WideToAnsi((const WCHAR*)value, (int)(size / sizeof(WCHAR)), text,
                                   sizeof text);
}

int ReadProductValue(const char* section, const char* valueName, void* buffer)
{
    WideKeyTexts wide;
    if (!buffer || KeyTextsToWide(section, valueName, &wide) != ERROR_SUCCESS)
        return 0;
    DWORD type;
    DWORD size;
    BYTE* value = FetchProductValue(wide.section, wide.valueName, &type, &size);
    FreeKeyTexts(&wide);
    if (!value)
        return 0;
    // Other values come byte for byte, as stored.
    char text[MAX_PATH];
    const void* bytes = value;
    int length = size <= MAX_PATH ? (int)size : -1;
    if (IsStringType(type)) {
        bytes = text;
        length = StoredStringToAnsi(value, size, text);
    }
    if (length >= 0)
        memcpy(buffer, bytes, (size_t)length);
    free(value);
    return length >= 0;
}

int DeleteProductValueW(const WCHAR* section, const WCHAR* valueName)
{
    HKEY key = OpenProductKeyW(section);
    if (!key)
        return 0;
    RegDeleteValueW(key, valueName);
    RegCloseKey(key);
    return 1;
}

int DeleteProductValue(const char* section, const char* valueName)
{
    WideKeyTexts wide;
    if (KeyTextsToWide(section, valueName, &wide) != ERROR_SUCCESS)
        return 0;
    int opened = DeleteProductValueW(wide.section, wide.valueName);
    FreeKeyTexts(&wide);
    return opened;
}

LONG DeleteProductKeyW(const WCHAR* section)
{
    // An empty section would compose the product key's own path: a caller's empty setting must
    // not delete the product's values.
    KeyText keyPath;
    if (section && !section[0])
        return ERROR_INVALID_PARAMETER;
    if (!ComposeKeyPathW(keyPath, section))
        return ERROR_BUFFER_OVERFLOW;
    return RegDeleteKeyW(HKEY_CURRENT_USER, keyPath);
}

LONG DeleteProductKey(const char* section)
{
    WideKeyTexts wide;
    LONG converted = KeyTextsToWide(section, NULL, &wide);
    if (converted != ERROR_SUCCESS)
        return converted;
    return DeleteProductKeyW(wide.section);
}
