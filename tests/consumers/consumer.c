/* A C program linked with the helpers and nothing but their system libraries, with the product
   identity defined in C. It prints the value that the registry store wrote, as read back from the
   key that the identity names, what two helpers gave, and logs one line. */
#include "setup_helpers.h"

const char ProductBrand[] = "PlainC";
const char ProductTitle[] = "Consumer";
const char ProductExeName[] = "consumer";

static const char Section[] = "c-consumer";

static void Print(const char* text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, NULL);
}

/* Read straight from the registry, not through the helpers: the key must be the one that the
   identity defined here names. */
static void ReadStoredValue(char* value, DWORD size)
{
    char keyPath[MAX_PATH];
    HKEY key;
    wsprintfA(keyPath, "Software\\%s\\%s\\%s", ProductBrand, ProductTitle, Section);
    value[0] = '\0';
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    RegQueryValueExA(key, "Value", NULL, NULL, (BYTE*)value, &size);
    RegCloseKey(key);
}

static void RemoveProductKeys(void)
{
    char brandKey[MAX_PATH];
    DeleteProductKey(Section);
    DeleteProductKey(NULL);
    wsprintfA(brandKey, "Software\\%s", ProductBrand);
    RegDeleteKeyA(HKEY_CURRENT_USER, brandKey);
}

int main(void)
{
    static const char written[] = "from C";
    char stored[MAX_PATH];
    char size[16];
    char report[600];
    WriteProductValue(Section, "Value", REG_SZ, written, sizeof written);
    ReadStoredValue(stored, sizeof stored - 1);
    RemoveProductKeys();
    FormatByteSize(size, 1536);
    AppendSetupLog("%s %d", "logged from C", 42);
    wsprintfA(report, "registry %s\r\nsize %s\r\npath %s\r\n", stored, size,
              ModuleRelativePath("a.txt"));
    Print(report);
    return 0;
}
