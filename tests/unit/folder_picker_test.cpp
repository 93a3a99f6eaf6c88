// The folder-browse dialog as a user answers it: a second thread of the test finds the dialog
// of this process, selects a folder if asked and presses OK or Cancel. Then the shell's memory
// given back.
#include "setup_helpers.h"
#include "test_support.h"
#include "wide_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string.h>

static const char* const Prompt = SetupMessages[5];

struct BrowseAnswer {
    // What to do: the folder to select first by its path (ANSI or wide), or else the item by
    // its ID list and tree text (none: leave the selection), then the button to press.
    const char* folder;
    const WCHAR* wideFolder;
    LPCITEMIDLIST item;
    const char* itemName;
    int button;
    // What was seen.
    HWND dialog;
    HWND owner;
    bool promptShown;
    bool selected;
    bool closedByPress;
};

struct TextSearch {
    const char* text;
    bool found;
};

static BOOL CALLBACK MatchChildText(HWND child, LPARAM lParam)
{
    TextSearch* search = (TextSearch*)lParam;
    search->found = WindowText(child) == search->text;
    return !search->found;
}

static bool HasChildWithText(HWND dialog, const char* text)
{
    TextSearch search = {text, false};
    EnumChildWindows(dialog, MatchChildText, (LPARAM)&search);
    return search.found;
}

// The text of the item selected in the dialog's folder tree, read in UTF-16 so that a name
// outside the code page compares whole.
static std::wstring SelectedTreeItemText(HWND dialog)
{
    HWND tree = FindWindowExA(dialog, NULL, WC_TREEVIEWA, NULL);
    HTREEITEM item = tree ? TreeView_GetSelection(tree) : NULL;
    if (!item)
        return L"";
    WCHAR text[MAX_PATH] = L"";
    TVITEMW fields = {};
    fields.mask = TVIF_TEXT;
    fields.hItem = item;
    fields.pszText = text;
    fields.cchTextMax = ARRAYSIZE(text);
    SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)&fields);
    return text;
}

static std::wstring LastLevel(const std::wstring& path)
{
    return path.substr(path.rfind(L'\\') + 1);
}

// The dialog may still be settling when it shows, and then drops an early selection: select
// again until the tree shows the item.
static bool SelectItem(HWND dialog, BOOL byPath, LPARAM selection, const std::wstring& name)
{
    for (int attempt = 0; attempt < 50; attempt++) {
        if (byPath)
            SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, selection);
        else
            SendMessageA(dialog, BFFM_SETSELECTIONA, FALSE, selection);
        if (SelectedTreeItemText(dialog) == name)
            return true;
        Sleep(20);
    }
    return false;
}

static DWORD WINAPI AnswerBrowseDialog(void* parameter)
{
    BrowseAnswer* answer = (BrowseAnswer*)parameter;
    answer->dialog = WaitForProcessDialog(GetCurrentProcessId(), 10000);
    if (!answer->dialog)
        return 0;
    answer->owner = GetWindow(answer->dialog, GW_OWNER);
    answer->promptShown = HasChildWithText(answer->dialog, Prompt);
    answer->selected = true;
    std::wstring folder = answer->folder       ? WideText(answer->folder)
                          : answer->wideFolder ? answer->wideFolder
                                               : L"";
    if (!folder.empty())
        answer->selected =
            SelectItem(answer->dialog, TRUE, (LPARAM)folder.c_str(), LastLevel(folder));
    else if (answer->item)
        answer->selected =
            SelectItem(answer->dialog, FALSE, (LPARAM)answer->item, WideText(answer->itemName));
    ClickButton(answer->dialog, answer->button);
    for (int waited = 0; waited < 5000 && IsWindow(answer->dialog); waited += 10)
        Sleep(10);
    // A press that did not close the dialog would leave the test waiting for ever.
    answer->closedByPress = !IsWindow(answer->dialog);
    if (!answer->closedByPress)
        PostMessageA(answer->dialog, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

class Picker : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The caller initialises COM for the dialog, as PickFolder does not.
        ASSERT_EQ(S_OK, CoInitialize(NULL));
        owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL,
                                NULL, NULL, NULL);
        ASSERT_TRUE(owner != NULL);
        folder = ScratchFolder("picker");
        memset(chosenPath, 0xdd, sizeof chosenPath);
        memset(wideChosenPath, 0xdd, sizeof wideChosenPath);
    }
    void TearDown() override
    {
        DestroyWindow(owner);
        RemoveWideTree(WideText(folder));
        CoUninitialize();
    }
    // Runs PickFolder, or PickFolderW, on this thread while a second thread answers the dialog.
    int PickAnswering(BrowseAnswer* answer, bool wide = false)
    {
        HANDLE thread = CreateThread(NULL, 0, AnswerBrowseDialog, answer, 0, NULL);
        EXPECT_TRUE(thread != NULL);
        int result = -1;
        if (thread)
            result = wide ? PickFolderW(owner, wideChosenPath, WideText(Prompt).c_str())
                          : PickFolder(owner, chosenPath, Prompt);
        if (thread) {
            WaitForSingleObject(thread, 20000);
            CloseHandle(thread);
        }
        EXPECT_TRUE(answer->dialog != NULL) << "no browse dialog came";
        EXPECT_TRUE(answer->selected) << "the tree never showed the item to select";
        EXPECT_TRUE(answer->closedByPress) << "the press left the dialog open";
        return result;
    }
    HWND owner;
    std::string folder;
    // More than the 260 bytes asked for, to see that nothing lands beyond the path.
    char chosenPath[300];
    WCHAR wideChosenPath[300];
};

static bool Untouched(const void* buffer, size_t from, size_t to)
{
    const unsigned char* bytes = (const unsigned char*)buffer;
    for (size_t i = from; i < to; i++)
        if (bytes[i] != 0xdd)
            return false;
    return true;
}

TEST_F(Picker, CancelReturnsZeroAndLeavesThePathAlone)
{
    BrowseAnswer answer = {};
    answer.button = IDCANCEL;
    EXPECT_EQ(0, PickAnswering(&answer));
    EXPECT_TRUE(Untouched(chosenPath, 0, sizeof chosenPath));
    EXPECT_EQ(owner, answer.owner);
    EXPECT_TRUE(answer.promptShown) << "the prompt is not shown above the tree";
}

struct ConfirmCase {
    const char* name;
    // Below the scratch folder.
    std::string relative;
    size_t pathBytes;
};

TEST_F(Picker, ConfirmedFolderGivesItsPath)
{
    SKIP_UNLESS(AnsiCodePageIs932);
    // The second byte of 表 and ソ is a backslash; the path limit counts bytes.
    std::string doubleByteLevel;
    for (int i = 0; i < 60; i++)
        doubleByteLevel += "表";
    const ConfirmCase cases[] = {
        {"double-byte name", "ソフト", 22},
        {"259 bytes in ASCII", std::string(120, 'L') + "\\" + std::string(122, 'M'), 259},
        {"259 bytes with double-byte characters", doubleByteLevel + "\\" + std::string(122, 'x'),
         259},
    };
    for (const ConfirmCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder + "\\" + c.relative;
        ASSERT_EQ(c.pathBytes, path.size());
        MakeFolderPath(path.c_str());
        ASSERT_TRUE(FolderExists(path)) << path;
        memset(chosenPath, 0xdd, sizeof chosenPath);
        BrowseAnswer answer = {};
        answer.folder = path.c_str();
        answer.button = IDOK;

        EXPECT_EQ(1, PickAnswering(&answer));
        EXPECT_EQ(path, std::string(chosenPath, strnlen(chosenPath, sizeof chosenPath)));
        EXPECT_TRUE(Untouched(chosenPath, path.size() + 1, sizeof chosenPath))
            << "written beyond the terminator";
    }
}

TEST_F(Picker, ConfirmedItemWithoutPathLeavesThePathAlone)
{
    LPITEMIDLIST computer = NULL;
    ASSERT_EQ(S_OK, SHGetSpecialFolderLocation(NULL, CSIDL_DRIVES, &computer));
    SHFILEINFOA info = {};
    ASSERT_TRUE(SHGetFileInfoA((const char*)computer, 0, &info, sizeof info,
                               SHGFI_PIDL | SHGFI_DISPLAYNAME));
    BrowseAnswer answer = {};
    answer.item = computer;
    answer.itemName = info.szDisplayName;
    answer.button = IDOK;
    EXPECT_EQ(1, PickAnswering(&answer));
    EXPECT_TRUE(Untouched(chosenPath, 0, sizeof chosenPath));
    FreeShellMemory(computer);
}

TEST(ShellMemory, FreesAnItemIdListOfTheShell)
{
    IMalloc* allocator;
    ASSERT_EQ(S_OK, SHGetMalloc(&allocator));
    LPITEMIDLIST item = NULL;
    ASSERT_EQ(S_OK, SHGetSpecialFolderLocation(NULL, CSIDL_DRIVES, &item));
    ASSERT_EQ(1, allocator->DidAlloc(item));
    FreeShellMemory(item);
    EXPECT_EQ(0, allocator->DidAlloc(item)) << "the block is still allocated";
    allocator->Release();
}

struct WideConfirmCase {
    const char* name;
    // Below the scratch folder.
    std::wstring relative;
};

// The wide dialog gives every folder its exact path; the ANSI one gives only a path that the
// code page names exactly in 259 bytes, and else leaves chosenPath as it was: a look-alike
// (??田, Rene) names a folder that does not exist, or another one.
TEST_F(Picker, ConfirmedFolderGivesItsExactPathOrNone)
{
    std::wstring wideFolder = WideText(folder);
    // 259 units; its 80 kanji take 160 bytes in code page 932, 339 in all.
    std::wstring long259 = std::wstring(80, L'表') + L"\\";
    long259 += std::wstring(259 - wideFolder.size() - 1 - long259.size(), L'x');
    const WideConfirmCase cases[] = {
        {"a surrogate pair", L"𠮷田"},
        {"an accent that code page 932 does not hold", L"René"},
        {"259 units, over 259 bytes in code page 932", long259},
        {"Hangul", L"김철수"},
    };
    for (const WideConfirmCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring path = wideFolder + L"\\" + c.relative;
        MakeFolderPathW(path.c_str());
        DWORD attributes = GetFileAttributesW(path.c_str());
        ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_DIRECTORY));

        memset(chosenPath, 0xdd, sizeof chosenPath);
        BrowseAnswer answer = {};
        answer.wideFolder = path.c_str();
        answer.button = IDOK;
        EXPECT_EQ(1, PickAnswering(&answer));
        // A path that the code page names exactly in 259 bytes (René at 1252) comes back whole.
        std::string exact = AnsiText(path);
        if (WideText(exact) == path && exact.size() < MAX_PATH) {
            EXPECT_EQ(exact, std::string(chosenPath, strnlen(chosenPath, sizeof chosenPath)));
            EXPECT_TRUE(Untouched(chosenPath, exact.size() + 1, sizeof chosenPath))
                << "written beyond the terminator";
        } else {
            EXPECT_TRUE(Untouched(chosenPath, 0, sizeof chosenPath)) << "a look-alike came back";
        }

        memset(wideChosenPath, 0xdd, sizeof wideChosenPath);
        answer = {};
        answer.wideFolder = path.c_str();
        answer.button = IDOK;
        EXPECT_EQ(1, PickAnswering(&answer, true));
        EXPECT_EQ(Utf8Text(path),
                  Utf8Text(std::wstring(wideChosenPath, wcsnlen(wideChosenPath, 300))));
        EXPECT_TRUE(
            Untouched(wideChosenPath, (path.size() + 1) * sizeof(WCHAR), sizeof wideChosenPath))
            << "written beyond the terminator";
    }
}

TEST_F(Picker, WideCancelAndChoiceWithoutPathLeaveThePathAlone)
{
    BrowseAnswer answer = {};
    answer.button = IDCANCEL;
    EXPECT_EQ(0, PickAnswering(&answer, true));
    EXPECT_TRUE(Untouched(wideChosenPath, 0, sizeof wideChosenPath));
    EXPECT_EQ(owner, answer.owner);
    EXPECT_TRUE(answer.promptShown) << "the prompt is not shown above the tree";

    LPITEMIDLIST computer = NULL;
    ASSERT_EQ(S_OK, SHGetSpecialFolderLocation(NULL, CSIDL_DRIVES, &computer));
    SHFILEINFOA info = {};
    ASSERT_TRUE(SHGetFileInfoA((const char*)computer, 0, &info, sizeof info,
                               SHGFI_PIDL | SHGFI_DISPLAYNAME));
    answer = {};
    answer.item = computer;
    answer.itemName = info.szDisplayName;
    answer.button = IDOK;
    EXPECT_EQ(1, PickAnswering(&answer, true));
    EXPECT_TRUE(Untouched(wideChosenPath, 0, sizeof wideChosenPath));
    FreeShellMemory(computer);
}
