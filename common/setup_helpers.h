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
// Only the registry store reads the identity: its operations, ANSI and wide (which convert it
// from the ANSI code page), work under the key HKEY_CURRENT_USER\Software\<brand>\<title>. No
// helper reads ProductExeName: it is the program's own, to name the product's executable.
//
// COM: the link writers initialise COM themselves and refuse a thread on which it runs
// already; PickFolder needs the caller's. A program that uses both writes its links while COM
// is not initialised, and brackets each PickFolder call with CoInitialize and CoUninitialize
// (or picks on a thread of its own that keeps COM). Every other helper works either way.
//
// Architectures: one library for 32-bit (i686) and one for 64-bit (x86_64) programs, and every
// operation gives the same results in both. Only widths differ: a handle (HWND) and the guard
// of NewStackGuard (UINT_PTR) are 4 bytes or 8. On 64-bit Windows a 32-bit program's paths
// pass through the system's redirection (its System32 is SysWOW64, its Program Files that of
// 32-bit programs); HKEY_CURRENT_USER\Software, where the store works, is one for both.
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

// --- Registry store ---------------------------------------------------------------------------
// Every operation works under HKEY_CURRENT_USER\Software\<brand>\<title>, or the key of a
// section below it. A null section means the product key itself; an empty one is a section all
// the same. The key path holds at most 255 bytes (the W operations: 255 units); a longer one is
// refused, never cut. Value names are handed on whole, however long. Strings are stored in
// UTF-16 (the registry's own form); the ANSI operations convert losslessly and refuse a text
// that does not convert. No operation needs COM; any thread may call them.

// WriteProductValue: creates the key if need be and sets a value.
//   type     REG_SZ: data is a zero-terminated string, stored with its terminator; size ignored
//            REG_DWORD: data is a DWORD, 4 bytes stored; size ignored
//            any other: size bytes of data stored (REG_EXPAND_SZ, REG_MULTI_SZ: ANSI text,
//            stored converted, with the terminator right after size bytes if there is one)
//   size     bytes
//   returns  1  the key was created or opened; whether the value was set is not checked
//            0  the key could be neither created nor opened, the key path is over 255 bytes,
//               or a text does not convert: nothing written
//   COM      not needed; any thread
int WriteProductValue(const char* section, const char* valueName, DWORD type, const void* data,
                      DWORD size);
// WriteProductValueW: the same in UTF-16. REG_SZ data is a zero-terminated UTF-16 string.
//   size     bytes, not units, for every type other than REG_SZ and REG_DWORD
//   returns  1  the key was created or opened; whether the value was set is not checked
//            0  the key could be neither created nor opened, or the key path is over 255
//               units: nothing written
//   COM      not needed; any thread
int WriteProductValueW(const WCHAR* section, const WCHAR* valueName, DWORD type, const void* data,
                       DWORD size);
// ReadProductValue: a value into buffer, nothing added (no terminator of its own).
//   buffer   MAX_PATH (260) bytes
//   returns  1  a string value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ): its units converted to
//               the ANSI code page, as many bytes as they make, are in buffer
//            1  any other value (REG_BINARY, REG_DWORD, ...): its bytes as stored are in buffer
//            0  the key did not open with full access, there is no such value, the value is
//               larger than 260 bytes (a string: once converted), a string has a character
//               that the code page cannot name exactly, or a text does not convert: buffer
//               untouched
//   COM      not needed; any thread
int ReadProductValue(const char* section, const char* valueName, void* buffer);
// ReadProductValueW: the value's bytes as stored, nothing added, whatever its type.
//   buffer   MAX_PATH WCHARs (520 bytes)
//   returns  1  the value fitted: its bytes are in buffer
//            0  the key did not open with full access, there is no such value, or it is
//               larger than 520 bytes: buffer untouched
//   COM      not needed; any thread
int ReadProductValueW(const WCHAR* section, const WCHAR* valueName, void* buffer);
// DeleteProductValue, DeleteProductValueW: deletes one value.
//   returns  1  the key opened with full access; whether the value was there is not checked
//            0  the key did not open, its path is too long, or a text does not convert:
//               nothing changed
//   COM      not needed; any thread
int DeleteProductValue(const char* section, const char* valueName);
int DeleteProductValueW(const WCHAR* section, const WCHAR* valueName);
// DeleteProductKey, DeleteProductKeyW: deletes the key of section, or the product key.
//   returns  ERROR_SUCCESS (0)  the key was deleted
//            ERROR_BUFFER_OVERFLOW  the key path is over 255 bytes (W: units): nothing changed
//            ERROR_NO_UNICODE_TRANSLATION  (ANSI) section does not convert: nothing changed
//            the registry's code  the key is missing, has subkeys or may not be deleted:
//               nothing changed
//   COM      not needed; any thread
LONG DeleteProductKey(const char* section);
LONG DeleteProductKeyW(const WCHAR* section);

// --- Shell link writer ------------------------------------------------------------------------
// WriteShellLink, WriteShellLinkW: writes a .lnk at linkPath through the shell link object,
// starting targetPath with no arguments and no working directory, with the first icon of
// iconPath and description, then reads the saved file back.
//   texts    the three paths at most 259 UTF-16 units each, the description at most 1023: a
//            longer text is refused, never cut
//   returns  1  the link file was saved, and the path a shell starts from it is targetPath or,
//               where the platform keeps that path in an ANSI code page that does not name it
//               (Wine; also where the system's code page differs from this process's),
//               targetPath's short path: the same file. Item list and icon as given
//            0  a text is null, too long or (ANSI) does not convert; COM is initialised on
//               the thread already; or the shell refused to create or save the link: no file
//               written
//            0  no path naming targetPath exactly survived the save (no short path, e.g. a
//               missing target): no file is left at linkPath, not even one that stood there
//               before
//   COM      needs a thread on which COM is not initialised: it initialises COM and ends it
//            again itself. A program that also picks folders calls the link writers before
//            its own CoInitialize or after its CoUninitialize, or on a thread of their own.
int WriteShellLink(const char* linkPath, const char* targetPath, const char* description,
                   const char* iconPath);
int WriteShellLinkW(const WCHAR* linkPath, const WCHAR* targetPath, const WCHAR* description,
                    const WCHAR* iconPath);

// --- Paths and folders ------------------------------------------------------------------------
// MakeFolderPath, MakeFolderPathW: creates every missing folder along folderPath, outermost
// first; '\' and '/' both separate, and no unit of another character is taken for one.
//   folderPath  at most 259 bytes (W: units)
//   returns  nothing; a folder that cannot be created is passed over. A longer path or (ANSI)
//            one that does not convert creates nothing
//   COM      not needed; any thread
void MakeFolderPath(const char* folderPath);
void MakeFolderPathW(const WCHAR* folderPath);
// ModuleRelativePath, ModuleRelativePathW: the running executable's folder, '\' and fileName.
//   returns  a buffer shared by all calls of the one operation (each has its own), valid until
//            its next call; fileName may lie in it (an earlier result)
//            the empty string when the result would be over 259 bytes (W: units), the
//            executable's path cannot be read whole, or (ANSI) a text does not convert
//   COM      not needed; one thread at a time
char* ModuleRelativePath(const char* fileName);
WCHAR* ModuleRelativePathW(const WCHAR* fileName);

// --- Processes and the shell --------------------------------------------------------------------
// LaunchAndWaitIdle, LaunchAndWaitIdleW: starts commandLine (the program, then its arguments),
// inheriting the caller's inheritable handles, and waits until the new process is idle, not
// until it ends.
//   returns  nothing: neither whether the process was created nor when it became idle. A
//            command line that (ANSI) does not convert starts nothing
//   COM      not needed; any thread
void LaunchAndWaitIdle(const char* commandLine);
void LaunchAndWaitIdleW(const WCHAR* commandLine);
// FreeShellMemory: gives a block that the shell allocated (an item ID list) back to it.
//   returns  nothing; with no allocator from the shell the block is not freed
//   COM      as the caller has it; not initialised here
void FreeShellMemory(void* block);
// PickFolder, PickFolderW: shows the shell's folder-browse dialog, owned by owner, with prompt
// above the tree (null: none).
//   chosenPath  MAX_PATH (260) bytes; PickFolderW: MAX_PATH WCHARs (520 bytes)
//   returns  1  a folder was confirmed: its path, with its terminator, is in chosenPath
//            1  the choice has no file-system path, or (ANSI) none that the code page names
//               exactly within 259 bytes: chosenPath untouched
//            0  the user cancelled, or (ANSI) prompt does not convert and no dialog was
//               shown: chosenPath untouched
//   COM      needs COM initialised on the calling thread (CoInitialize); neither initialises
//            nor ends it. Where the program also writes links, it initialises COM for the
//            dialog and ends it again before the next link is written.
int PickFolder(HWND owner, char* chosenPath, const char* prompt);
int PickFolderW(HWND owner, WCHAR* chosenPath, const WCHAR* prompt);

// --- Setup log and sizes ----------------------------------------------------------------------
// AppendSetupLog: appends one line to "log.txt" in the current directory; the first line of a
// run empties the file.
//   line     the formatted text's first 509 bytes, less a double-byte character cut in two,
//            then "\r\n"
//   returns  nothing; a line that cannot be written is lost
//   COM      not needed; one thread at a time
// Every text of the helpers is formatted by msvcrt's printf rules, not C99's: an exponent has
// three digits (1.000000e+003), halves round away from zero ("%.0f" of 2.5 is 3), 64-bit
// integers take %I64d, %hh is ignored, and %F and long double are not supported.
void AppendSetupLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// FormatByteSize: a count of bytes as text in units of 1024, cut to two decimals ("1.50KB").
//   sizeText 16 bytes
//   returns  the characters written, the terminator not counted. Negative counts are shown in
//            bytes down to -2147483648; below that they are scaled as positive ones are, with
//            a minus sign ("-2.00GB"), since their bytes would not fit
//   COM      not needed; any thread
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
