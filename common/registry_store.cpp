// Named values of the product under HKEY_CURRENT_USER\Software\<brand>\<title>.
#include "bounded_text.h"
#include "setup_helpers.h"

#include <string.h>

// The key path holds at most 255 bytes; a longer one is refused rather than cut.
static int ComposeKeyPath(char (&keyPath)[256], const char* section)
{
    if (section)
        return FormatFits(keyPath, sizeof keyPath, "Software\\%s\\%s\\%s", ProductBrand,
                          ProductTitle, section);
    return FormatFits(keyPath, sizeof keyPath, "Software\\%s\\%s", ProductBrand, ProductTitle);
}

static HKEY OpenProductKey(const char* section)
{
    char keyPath[256];
    HKEY key;
    if (!ComposeKeyPath(keyPath, section))
        return NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return NULL;
    return key;
}

static DWORD StoredSize(DWORD type, const void* data, DWORD size)
{
    switch (type) {
    case REG_SZ:
        return (DWORD)strlen((const char*)data) + 1;
    case REG_DWORD:
        return sizeof(DWORD);
    }
    return size;
}

int WriteProductValue(const char* section, const char* valueName, DWORD type, const void* data,
                      DWORD size)
{
    char keyPath[256];
    HKEY key;
    DWORD disposition;
    if (!ComposeKeyPath(keyPath, section))
        return 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, NULL, &key, &disposition) != ERROR_SUCCESS)
        return 0;
    RegSetValueExA(key, valueName, 0, type, (const BYTE*)data, StoredSize(type, data, size));
    RegCloseKey(key);
    return 1;
}

// The caller's buffer holds MAX_PATH bytes. The value is fetched into a buffer of that size
// first, so that one too large is refused with the caller's buffer untouched, whatever size
// the platform reports for an ANSI string before converting it.
int ReadProductValue(const char* section, const char* valueName, void* buffer)
{
    HKEY key = OpenProductKey(section);
    if (!key)
        return 0;
    BYTE value[MAX_PATH];
    DWORD size = sizeof value;
    LONG status = RegQueryValueExA(key, valueName, NULL, NULL, value, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || size > sizeof value)
        return 0;
    memcpy(buffer, value, size);
    return 1;
}

int DeleteProductValue(const char* section, const char* valueName)
{
    HKEY key = OpenProductKey(section);
    if (!key)
        return 0;
    RegDeleteValueA(key, valueName);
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
