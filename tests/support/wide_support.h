// What the tests of the wide operations share: conversions that show what came, folders and
// links named in UTF-16, texts as each code page names them, handle counts, and runs of a test
// program at another ANSI code page.
#ifndef WIDE_SUPPORT_H
#define WIDE_SUPPORT_H

#include <windows.h>

#include <string>
#include <vector>

// --- Conversions -----------------------------------------------------------------------------

// The text in the ANSI code page, best fit and all, for messages and comparisons; "" for a
// text that does not convert.
std::string AnsiText(const std::wstring& wide);
// The ANSI text in UTF-16.
std::wstring WideText(const std::string& ansi);
std::string Utf8Text(const std::wstring& wide);
// The texts in UTF-8, each ending a line: two lists that differ show both in a message.
std::string Utf8Lines(const std::vector<std::wstring>& texts);
std::wstring WideFromUtf8(const std::string& utf8);
// Whether the text holds a character outside the Basic Multilingual Plane.
bool HasSurrogatePair(const std::wstring& text);

// --- Texts in and outside the code pages -----------------------------------------------------

// A text and its exact bytes at each code page the tests run at: NULL where that code page
// has no exact form for it, so that a conversion must refuse it.
struct CodePageText {
    const char* name;
    const WCHAR* wide;
    const char* at932;
    const char* at1252;
    const char* atUtf8;
};
extern const std::vector<CodePageText> CodePageTexts;
// The text's bytes at the code page this process runs at; NULL where it has no exact form.
const char* AnsiForm(const CodePageText& text);
// Byte sequences that the code page this process runs at does not define (1252 defines all).
std::vector<std::string> InvalidAnsiTexts();

// --- Files named in UTF-16 -------------------------------------------------------------------

bool RemoveWideTree(const std::wstring& path);
// Makes the folder and the folders on its way; true when it stands.
bool MakeWideFolders(const std::wstring& folder);
// The names in a folder, sorted; empty when the folder does not exist.
std::vector<std::wstring> WideFolderEntries(const std::wstring& folder);
bool WideFileExists(const std::wstring& path);
// Stores InstallPath under HKCU\Software\Quilmora\Tessaven as a Unicode installer does.
bool SetWideInstallPath(const std::wstring& folder);
// Every file and folder below folder, depth first, as paths relative to it.
std::vector<std::wstring> WideTree(const std::wstring& folder);
// The file a path names, a short path resolved; "" when nothing is there.
std::wstring FileNamed(const std::wstring& path);

struct WideLinkFields {
    std::wstring path; // as the link stores it in the writer's ANSI code page (Wine)
    std::wstring itemListPath;
    std::wstring description;
    std::wstring arguments;
    std::wstring workingDirectory;
    std::wstring iconPath;
    int iconIndex;
    int showCommand;
};

// Through the shell link object's UTF-16 interface; needs no COM on the thread.
bool ReadLinkThroughShellW(const std::wstring& linkPath, WideLinkFields* fields);
// Reads the link through IShellLinkW and lnkinfo and expects the six properties every link of
// ours has (see ExpectLink).
void ExpectWideLink(const std::wstring& linkPath, const std::wstring& target,
                    const std::wstring& description, const std::wstring& icon);

// --- Registry values set aside ---------------------------------------------------------------

// A registry value as it stood before a test changed it.
struct SavedValue {
    HKEY root;
    std::wstring key;
    std::wstring name;
    bool present;
    DWORD type;
    std::vector<BYTE> data;
};

SavedValue SaveValue(HKEY root, const std::wstring& key, const std::wstring& name);
// Puts the value back as it was, or removes it if it was not there; the registry's error
// code, ERROR_SUCCESS once it stands as saved.
LONG RestoreValue(const SavedValue& saved);

// Whether HKEY_CURRENT_USER holds the key.
bool KeyExistsW(const std::wstring& keyPath);

// --- Handles ---------------------------------------------------------------------------------

// The number of handles this process holds, from the system's handle list: all, or those to
// objects of the kind that sameKindAs names (a thread, a process, a key); -1 when the list
// cannot be read.
int ProcessHandleCount(HANDLE sameKindAs = NULL);

// --- Other code pages ------------------------------------------------------------------------

// Runs a copy of this test program, its tests narrowed to filter, from folder (beside this
// program when empty), with a manifest that asks for activeCodePage ("UTF-8", "en-US") unless
// that is NULL; expected is the code page it should get. Returns its exit code, 0 when its
// tests passed, or -1 when the copy could not be made, started or ended in time, or ran no
// test.
int RunCopyOfThisProgram(const std::wstring& folder, const char* activeCodePage, UINT expected,
                         const char* filter);
// Expects the tests that filter names to pass in copies of this program at code page 65001
// (a manifest asking for UTF-8) and at 1252 (one asking for en-US).
void ExpectPassAtCodePages65001And1252(const char* filter);
// Whether this process runs at the code page that RunCopyOfThisProgram expects of it; run
// directly, at any.
bool RunsAtExpectedCodePage();

#endif
