// Common setup helpers: product-neutral operations for setup programs. They know the product
// only through the three identity strings that the application defines.
//
// Texts are zero-terminated ANSI strings (code page 932 on the systems aimed at); paths are
// composed into MAX_PATH (260) byte buffers, and a text that does not fit is refused, never
// cut. Every helper runs on the caller's thread and takes no lock; ModuleRelativePath(W) and
// AppendSetupLog keep process-wide state and are not for two threads at once. The operations
// have C linkage: C and C++ programs link the same library.
//
// The operations ending in W take UTF-16 texts and follow the same rules, their limits
// counted in UTF-16 units. Their ANSI twins check their byte limits first, then convert
// their texts to UTF-16 and run the wide operation; a text that the ANSI code page cannot
// convert exactly, either way, is refused (the call fails or gives the empty result), never
// replaced by a look-alike.
//
// The program defines the product identity once, in a source that includes this header, so that
// the definitions take its C linkage. Without the header's declarations in sight a C++ const
// array is local to its file and the link fails; a source that cannot include the header writes
// extern "C" const char ProductBrand[] = ... instead.
//     #include "setup_helpers.h"
//     const char ProductBrand[] = "Quilmora";
//     const char ProductTitle[] = "Tessaven";
//     const char ProductExeName[] = "Ravok"; // the executable's base name, without ".exe"
// Only the registry store reads the identity: WriteProductValue, ReadProductValue,
// DeleteProductValue, DeleteProductKey and the wide WriteProductValueW and ReadProductValueW
// (which convert them from the ANSI code page) work under the key
// HKEY_CURRENT_USER\Software\<brand>\<title>. No helper reads ProductExeName: it is the
// program's own, to name the product's executable.
#ifndef SETUP_HELPERS_H
#define SETUP_HELPERS_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Product identity, defined by the application.
extern const char ProductBrand[];
extern const char ProductTitle[];
extern const char ProductExeName[];

// Registry store under HKEY_CURRENT_USER\Software\<brand>\<title>[\<section>].
// A null section means the product key itself; an empty one is a section all the same.
// Key paths over 255 bytes (the wide operations: units) are refused, never cut. These return
// 1, or 0 when the key cannot be created or opened; the value's own write or deletion is not
// checked. A REG_SZ is stored with its terminator and a REG_DWORD as 4 bytes, whatever size
// says; other string data whose size leaves out the terminator right after it is stored with
// it, as the platform does.
// The ANSI operations take value names of at most 255 UTF-16 units once converted, and the
// ANSI write string-typed data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) of at most 1024; more is
// refused, nothing written.
int WriteProductValue(const char* section, const char* valueName, DWORD type, const void* data,
                      DWORD size);
int WriteProductValueW(const WCHAR* section, const WCHAR* valueName, DWORD type, const void* data,
                       DWORD size);
// buffer must hold MAX_PATH (260) bytes. Returns 1 with the value's bytes, or 0: a value
// larger than that is refused and the buffer is left untouched; no terminator is added to
// what was stored. A string-typed value comes converted to the ANSI code page, as many bytes
// as its units make; one that the code page cannot name exactly is refused.
int ReadProductValue(const char* section, const char* valueName, void* buffer);
// buffer must hold MAX_PATH WCHARs (520 bytes). The value's bytes as stored, nothing added.
int ReadProductValueW(const WCHAR* section, const WCHAR* valueName, void* buffer);
int DeleteProductValue(const char* section, const char* valueName);
// Returns the registry's error code: ERROR_SUCCESS when the key was deleted. A key with
// subkeys is not deleted.
LONG DeleteProductKey(const char* section);

// Writes a .lnk at linkPath through the shell link object; 1 when it was saved, else 0.
// Call on a thread without COM: it initialises COM itself and refuses to run where COM is
// initialised already. The three paths hold at most 259 UTF-16 units, the description 1023;
// a longer text is refused, never cut.
int WriteShellLink(const char* linkPath, const char* targetPath, const char* description,
                   const char* iconPath);
int WriteShellLinkW(const WCHAR* linkPath, const WCHAR* targetPath, const WCHAR* description,
                    const WCHAR* iconPath);

// Creates every missing folder along folderPath; '\' and '/' both separate. Reports nothing;
// a path over 259 bytes (MakeFolderPathW: units) creates nothing.
void MakeFolderPath(const char* folderPath);
void MakeFolderPathW(const WCHAR* folderPath);
// The running executable's folder, '\' and fileName, in a buffer shared by all calls: valid
// until the next call. fileName may lie in that buffer (an earlier result). Holds the empty
// string when the result would not fit MAX_PATH. The wide one has a WCHAR buffer of its own,
// shared by its calls, and its limit is MAX_PATH units.
char* ModuleRelativePath(const char* fileName);
WCHAR* ModuleRelativePathW(const WCHAR* fileName);

// Starts commandLine and waits until the new process is idle, not until it ends. Reports
// nothing.
void LaunchAndWaitIdle(const char* commandLine);
// Gives a block back to the shell's allocator.
void FreeShellMemory(void* block);
// Shows the shell's folder-browse dialog, owned by owner, with prompt above the tree. Needs
// COM initialised on the calling thread (CoInitialize). Returns 1 when the user pressed OK,
// with the folder's path in chosenPath, which must hold MAX_PATH bytes; 0 on cancel. It is
// untouched on cancel or when the choice has no path.
int PickFolder(HWND owner, char* chosenPath, const char* prompt);

// Appends one line to "log.txt" in the current directory; the first line of a run empties it.
// The line is the formatted text's first 509 bytes, less a double-byte character cut in two,
// and "\r\n". Every text of the helpers is formatted by msvcrt's printf rules, not C99's: an
// exponent has three digits (1.000000e+003), halves round away from zero ("%.0f" of 2.5 is
// 3), 64-bit integers take %I64d, %hh is ignored, and %F and long double are not supported.
void AppendSetupLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// sizeText must hold 16 bytes. Returns the number of characters written. Units of 1024, cut
// to two decimals ("1.50KB"). Negative counts are shown in bytes down to -2147483648; below
// that they are scaled as positive ones are, with a minus sign ("-2.00GB"), since their bytes
// would not fit.
int FormatByteSize(char* sizeText, long long byteCount);

// Setup messages in code page 932; entries 7, 24 and 29 are empty, some are formats.
extern const char* const SetupMessages[30];

// Stack protection. The helpers are built with -fstack-protector-strong and check the
// program's __stack_chk_guard. A program that defines no guard of its own links the library's:
// a TLS callback seeds it from kernel32 alone (clock, counter, ids and two addresses that ASLR
// moves) when the image attaches, before its entry point, so before the run-time's start-up or
// the program's own and before any protected function runs; nothing changes it afterwards. It then
// also serves the program's own protected code, in place of libssp's. __stack_chk_fail, the
// library's too unless the program defines one, ends the process at once with
// STATUS_STACK_BUFFER_OVERRUN. A start-up that defines the guard itself sets it to NewStackGuard()
// before its first protected function runs.
UINT_PTR NewStackGuard(void);

#ifdef __cplusplus
}
#endif

#endif
