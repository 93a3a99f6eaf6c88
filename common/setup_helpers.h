// Common setup helpers: product-neutral operations for setup programs. They know the product
// only through the identity that the application defines.
//
// Texts are zero-terminated ANSI strings in the process's ANSI code page (932 on the systems
// aimed at); paths are composed into MAX_PATH (260) byte buffers, and a path, key path or
// value that does not fit is refused, never cut. Two texts are cut by contract, and their
// blocks say so: the setup log's line (at 509 bytes) and FormatByteSize's figure (to two
// decimals). Every helper runs on the caller's thread and takes no lock; ModuleRelativePath(W)
// and AppendSetupLog keep process-wide state and are not for two threads at once. The
// operations have C linkage: C and C++ programs link the same library.
//
// The operations ending in W take UTF-16 texts and follow the same rules, their limits
// counted in UTF-16 units; a lone surrogate is a unit like any other and is handed on as it
// is. Their ANSI twins check their byte limits first, then convert their texts to UTF-16 and
// run the wide operation. A text that does not convert exactly, either way, is refused (the
// call fails or gives the empty result), never replaced by a look-alike: bytes that the code
// page does not define (a lead byte without its second byte at 932, a broken sequence at
// 65001) and, on the way back, a character that it cannot name. Code page 1252 gives every
// byte a character (0x81 is U+0081), so there no byte is refused on the way in.
//
// Null pointers: every pointer parameter's row says what null means. Where it says nothing,
// null is refused with the operation's failure result (0, an error code, the empty string, or
// for the void operations nothing done). The twins give the same answer for the same input.
//
// The program defines the product identity once, in a source that includes this header, so that
// the definitions take its C linkage. Without the header's declarations in sight a C++ const
// array is local to its file and the link fails; a source that cannot include the header writes
// extern "C" const char ProductBrand[] = ... instead.
//     #include "setup_helpers.h"
//     const char ProductBrand[] = "Quilmora";
//     const char ProductTitle[] = "Tessaven";
//     const char ProductExeName[] = "Ravok"; // the executable's base name, without ".exe"
//     const UINT ProductCodePage = 932;      // optional: the code page of the three texts
// Only the registry store reads the identity: its operations, ANSI and wide, convert brand and
// title from ProductCodePage and work under the key HKEY_CURRENT_USER\Software\<brand>\<title>.
// A program that defines no ProductCodePage links the library's, CP_ACP: the identity is then in
// the process's ANSI code page, as it was before the program could name one. A program whose
// identity is written in one code page (a Shift-JIS brand) names it, so that the key is the same
// on a Windows that runs the program at another code page (Windows 10 at 1252, which ignores a
// manifest's locale name). No helper reads ProductExeName: it is the program's own, to name the
// product's executable.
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

// Product identity, defined by the application; ProductCodePage is optional (CP_ACP).
extern const char ProductBrand[];
extern const char ProductTitle[];
extern const char ProductExeName[];
extern const UINT ProductCodePage;

// --- Registry store ---------------------------------------------------------------------------
// Every operation works under HKEY_CURRENT_USER\Software\<brand>\<title>, or the key of a
// section below it. A null section means the product key itself; so does an empty one ("",
// L""), whose key path ends in a backslash, for every operation but DeleteProductKey(W), which
// refuses it. The key path holds at most 255 bytes (the W operations: 255 units); a longer one
// is refused, never cut. A null or empty value name names the key's default value. Names are
// handed on whole, however long; the registry itself takes at most 16,383 units, and a longer
// name is no value: the write sets nothing, the read finds nothing, and the write and the
// delete still report the key, as their results say. Strings are stored in UTF-16 (the
// registry's own form); the ANSI operations convert losslessly and refuse a text that does not
// convert. No operation needs COM; any thread may call them.

// WriteProductValue: creates the key if need be and sets a value.
//   type     REG_SZ: data is a zero-terminated string, stored with its terminator; size ignored
//            REG_DWORD: data is a DWORD, 4 bytes stored; size ignored
//            any other: exactly size bytes of data stored, and no byte past them read
//            (REG_EXPAND_SZ, REG_MULTI_SZ: ANSI text, those size bytes stored converted)
//   data     null: refused (0, nothing written), but for a type other than REG_SZ and REG_DWORD
//            with size 0, which stores an empty value
//   size     bytes
//   returns  1  the key was created or opened; whether the value was set is not checked
//            0  data is null (but as above), the key could be neither created nor opened, the
//               key path is over 255 bytes, or a text does not convert: nothing written
//   COM      not needed; any thread
int WriteProductValue(const char* section, const char* valueName, DWORD type, const void* data,
                      DWORD size);
// WriteProductValueW: the same in UTF-16. REG_SZ data is a zero-terminated UTF-16 string.
//   size     bytes, not units, for every type other than REG_SZ and REG_DWORD
//   returns  1  the key was created or opened; whether the value was set is not checked
//            0  data is null (but as above), the key could be neither created nor opened, or
//               the key path is over 255 units: nothing written
//   COM      not needed; any thread
int WriteProductValueW(const WCHAR* section, const WCHAR* valueName, DWORD type, const void* data,
                       DWORD size);
// ReadProductValue: a value into buffer, nothing added (no terminator of its own).
//   buffer   MAX_PATH (260) bytes; null: refused
//   returns  1  a string value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ): its units converted to
//               the ANSI code page, as many bytes as they make, are in buffer
//            1  any other value (REG_BINARY, REG_DWORD, ...): its bytes as stored are in buffer
//            0  buffer is null, the key did not open with full access, there is no such value,
//               the value is larger than 260 bytes (a string: once converted), a string has a
//               character that the code page cannot name exactly (a lone surrogate at every
//               code page), or a text does not convert: buffer untouched
//   COM      not needed; any thread
int ReadProductValue(const char* section, const char* valueName, void* buffer);
// ReadProductValueW: the value's bytes as stored, nothing added, whatever its type.
//   buffer   MAX_PATH WCHARs (520 bytes); null: refused
//   returns  1  the value fitted: its bytes are in buffer
//            0  buffer is null, the key did not open with full access, there is no such value,
//               or it is larger than 520 bytes: buffer untouched
//   COM      not needed; any thread
int ReadProductValueW(const WCHAR* section, const WCHAR* valueName, void* buffer);
// DeleteProductValue, DeleteProductValueW: deletes one value.
//   returns  1  the key opened with full access; whether the value was there is not checked
//            0  the key did not open, its path is too long, or a text does not convert:
//               nothing changed
//   COM      not needed; any thread
int DeleteProductValue(const char* section, const char* valueName);
int DeleteProductValueW(const WCHAR* section, const WCHAR* valueName);
// DeleteProductKey, DeleteProductKeyW: deletes the key of section, or (null) the product key.
//   returns  ERROR_SUCCESS (0)  the key was deleted
//            ERROR_INVALID_PARAMETER  section is empty: nothing changed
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
// iconPath and description, then reads the saved file back. Neither the target nor the icon
// file need exist.
//   texts    none may be null; the three paths at most 259 UTF-16 units each, the description
//            at most 1023: a longer text is refused, never cut. An empty description or
//            iconPath sets none
//   targetPath  a full path: a drive, ':' and a separator, or two separators (a share). An
//            empty or relative one is refused: the link object would make it full against the
//            current folder or a search of its own, and the link would start another file
//   returns  1  the link file was saved, and the path a shell starts from it is targetPath or,
//               where the platform keeps that path in an ANSI code page that does not name it
//               (Wine; also where the system's code page differs from this process's),
//               targetPath's short path: the same file. Item list and icon as given. A missing
//               target that the code page names gives 1
//            0  a text is null, too long or (ANSI) does not convert; targetPath is empty or not
//               full; COM is initialised on the thread already; or the shell refused to create
//               or save the link: no file written
//            0  no path naming targetPath exactly survived the save (no short path: a missing
//               target that the code page cannot name): no file is left at linkPath, not even
//               one that stood there before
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
//   folderPath  at most 259 bytes (W: units); null: nothing done
//   returns  nothing; a folder that cannot be created is passed over. A longer path or (ANSI)
//            one that does not convert creates nothing
//   COM      not needed; any thread
void MakeFolderPath(const char* folderPath);
void MakeFolderPathW(const WCHAR* folderPath);
// ModuleRelativePath, ModuleRelativePathW: the running executable's folder, '\' and fileName.
//   fileName  may lie in the buffer of an earlier result; "" gives the folder and '\'
//   returns  a buffer shared by all calls of the one operation (each has its own), valid until
//            its next call
//            the empty string when fileName is null, the result would be over 259 bytes (W:
//            units), the executable's path cannot be read whole, or (ANSI) a text does not
//            convert
//   COM      not needed; one thread at a time
char* ModuleRelativePath(const char* fileName);
WCHAR* ModuleRelativePathW(const WCHAR* fileName);

// --- Processes and the shell --------------------------------------------------------------------
// LaunchAndWaitIdle, LaunchAndWaitIdleW: starts commandLine (the program, then its arguments),
// inheriting the caller's inheritable handles, and waits until the new process is idle, not
// until it ends.
//   commandLine  null: nothing started
//   returns  nothing: neither whether the process was created nor when it became idle. A
//            command line that (ANSI) does not convert starts nothing
//   COM      not needed; any thread
void LaunchAndWaitIdle(const char* commandLine);
void LaunchAndWaitIdleW(const WCHAR* commandLine);
// FreeShellMemory: gives a block that the shell allocated (an item ID list) back to it.
//   block    null: nothing freed
//   returns  nothing; with no allocator from the shell the block is not freed
//   COM      as the caller has it; not initialised here
void FreeShellMemory(void* block);
// PickFolder, PickFolderW: shows the shell's folder-browse dialog, owned by owner (null: no
// owner), with prompt above the tree (null: none).
//   chosenPath  MAX_PATH (260) bytes; PickFolderW: MAX_PATH WCHARs (520 bytes). Null: refused
//   returns  1  a folder was confirmed: its path, with its terminator, is in chosenPath
//            1  the choice has no file-system path, or (ANSI) none that the code page names
//               exactly within 259 bytes: chosenPath untouched
//            0  chosenPath is null, the user cancelled, or (ANSI) prompt does not convert: no
//               dialog shown where it was refused, chosenPath untouched
//   COM      needs COM initialised on the calling thread (CoInitialize); neither initialises
//            nor ends it. Where the program also writes links, it initialises COM for the
//            dialog and ends it again before the next link is written. Without the shell's
//            allocator the choice's item list is freed by COM's task allocator.
int PickFolder(HWND owner, char* chosenPath, const char* prompt);
int PickFolderW(HWND owner, WCHAR* chosenPath, const WCHAR* prompt);

// --- Setup log and sizes ----------------------------------------------------------------------
// AppendSetupLog: appends one line to "log.txt" in the current directory; the first line of a
// run empties the file.
//   format   null: nothing done, not even the first line's emptying
//   line     the formatted text, cut at 509 bytes where it is longer (the one text that the
//            helpers cut, so that the start of the line still reaches the log), never inside
//            a character of the ANSI code page (932's double-byte ones, 65001's sequences),
//            then "\r\n"
//   returns  nothing; a line that cannot be written is lost
//   COM      not needed; one thread at a time
// Every text of the helpers is formatted by msvcrt's printf rules, not C99's: an exponent has
// three digits (1.000000e+003), halves round away from zero ("%.0f" of 2.5 is 3), %hh is
// ignored, and %F and long double are not supported. A 64-bit integer takes %lld (%llu): the
// format attribute below accepts it under -Wpedantic, and msvcrt reads it on every Windows the
// helpers serve (Vista and later); %I64d prints the same but fails that attribute.
void AppendSetupLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// FormatByteSize: a count of bytes as text in units of 1024, cut to two decimals ("1.50KB").
//   sizeText 16 bytes; null: refused (0, nothing written)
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
