// Named values of the product under HKEY_CURRENT_USER\Software\<brand>\<title>. The registry
// holds names and strings as UTF-16: the ANSI operations convert losslessly and run the wide
// ones.
#include "bounded_text.h"
#include "setup_helpers.h"
#include "wide_text.h"

#include <string.h>

// Key paths and value names hold at most 255 units; longer ones are refused rather than cut.
typedef WCHAR KeyText[256];

// The key path holds at most 255 bytes; a longer one is refused rather than cut.
static int ComposeKeyPath(char (&keyPath)[256], const char* section)
{
    if (section)
        return FormatFits(keyPath, sizeof keyPath, "Software\\%s\\%s\\%s", ProductBrand,
                          ProductTitle, section);
    return FormatFits(keyPath, sizeof keyPath, "Software\\%s\\%s", ProductBrand, ProductTitle);
}

static int ComposeKeyPathW(KeyText& keyPath, const WCHAR* section)
{
    KeyText brand;
    KeyText title;
    if (AnsiToWide(ProductBrand, -1, brand, ARRAYSIZE(brand)) < 0 ||
        AnsiToWide(ProductTitle, -1, title, ARRAYSIZE(title)) < 0)
        return 0;
    if (section)
        return JoinWide(keyPath, ARRAYSIZE(keyPath), L"Software\\", brand, L"\\", title, L"\\",
                        section, nullptr);
    return JoinWide(keyPath, ARRAYSIZE(keyPath), L"Software\\", brand, L"\\", title, nullptr);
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

// An ANSI section and value name in the form the wide operations take; NULL stays NULL.
struct WideKeyTexts {
    KeyText sectionUnits;
    KeyText nameUnits;
    const WCHAR* section;
    const WCHAR* valueName;
};

// 0 when the key path exceeds its 255 bytes or a text does not convert.
static int KeyTextsToWide(const char* section, const char* valueName, WideKeyTexts* wide)
{
    char keyPath[256];
    wide->section = section ? wide->sectionUnits : NULL;
    wide->valueName = valueName ? wide->nameUnits : NULL;
    return ComposeKeyPath(keyPath, section) &&
           (!section ||
            AnsiToWide(section, -1, wide->sectionUnits, ARRAYSIZE(wide->sectionUnits)) >= 0) &&
           (!valueName ||
            AnsiToWide(valueName, -1, wide->nameUnits, ARRAYSIZE(wide->nameUnits)) >= 0);
}

static int IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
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
    if (!ComposeKeyPathW(keyPath, section))
        return 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return 0;
    RegSetValueExW(key, valueName, 0, type, (const BYTE*)data, StoredSize(type, data, size));
    RegCloseKey(key);
    return 1;
}

// The bytes of ANSI string data that the platform's ANSI write stores: a REG_SZ with its
// terminator, whatever size says; the other string types as size says, and the terminator
// too where size leaves it out and the next byte is one.
static DWORD AnsiStoredSize(DWORD type, const void* data, DWORD size)
{
    const char* text = (const char*)data;
    if (type == REG_SZ)
        return (DWORD)strlen(text) + 1;
    if (size && text[size - 1] && !text[size])
        return size + 1;
    return size;
}

int WriteProductValue(const char* section, const char* valueName, DWORD type, const void* data,
                      DWORD size)
{
    WideKeyTexts wide;
    if (!KeyTextsToWide(section, valueName, &wide))
        return 0;
    if (!IsStringType(type))
        return WriteProductValueW(wide.section, wide.valueName, type, data, size);
    // One unit more for the mark after the data: the platform's write also counts the unit
    // after the data when that is a zero, and the size is settled already.
    WCHAR text[1025];
    int units = AnsiToWide((const char*)data, (int)AnsiStoredSize(type, data, size), text,
                           ARRAYSIZE(text) - 1);
    if (units < 0)
        return 0;
    text[units] = L'?';
    return WriteProductValueW(wide.section, wide.valueName, type, text, units * sizeof(WCHAR));
}

// The value's type and bytes; 0 when the key cannot be opened, the value is missing or it is
// larger than value. Fetched here first, so that a value too large leaves the caller's buffer
// untouched.
static int FetchProductValue(const WCHAR* section, const WCHAR* valueName,
                             BYTE (&value)[MAX_PATH * sizeof(WCHAR)], DWORD* type, DWORD* size)
{
    HKEY key = OpenProductKeyW(section);
    if (!key)
        return 0;
    *size = sizeof value;
    LONG status = RegQueryValueExW(key, valueName, NULL, type, value, size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && *size <= sizeof value;
}

int ReadProductValueW(const WCHAR* section, const WCHAR* valueName, void* buffer)
{
    BYTE value[MAX_PATH * sizeof(WCHAR)];
    DWORD type;
    DWORD size;
    if (!FetchProductValue(section, valueName, value, &type, &size))
        return 0;
    memcpy(buffer, value, size);
    return 1;
}

int ReadProductValue(const char* section, const char* valueName, void* buffer)
{
    WideKeyTexts wide;
    BYTE value[MAX_PATH * sizeof(WCHAR)];
    DWORD type;
    DWORD size;
    if (!KeyTextsToWide(section, valueName, &wide) ||
        !FetchProductValue(wide.section, wide.valueName, value, &type, &size))
        return 0;
    if (!IsStringType(type)) {
        if (size > MAX_PATH)
            return 0;
        memcpy(buffer, value, size);
        return 1;
    }
    // A string's units in the ANSI code page, as stored: no terminator is added.
    char text[MAX_PATH];
    int length = WideToAnsi((const WCHAR*)value, (int)(size / sizeof(WCHAR)), text, sizeof text);
    if (length < 0)
        return 0;
    memcpy(buffer, text, length);
    return 1;
}

int DeleteProductValue(const char* section, const char* valueName)
{
    WideKeyTexts wide;
    if (!KeyTextsToWide(section, valueName, &wide))
        return 0;
    HKEY key = OpenProductKeyW(wide.section);
    if (!key)
        return 0;
    RegDeleteValueW(key, wide.valueName);
    RegCloseKey(key);
    return 1;
}

LONG DeleteProductKey(const char* section)
{
    char keyPath[256];
    if (!ComposeKeyPath(keyPath, section))
        return ERROR_BUFFER_OVERFLOW;
    return RegDeleteKeyA(HKEY_CURRENT_USER, keyPath);
}
