// The folder-browse dialog as a user answers it: a second thread of the test finds the dialog
// of this process, selects a folder if asked and presses OK or Cancel. Then the shell's memory
// given back.
#include "setup_helpers.h"
#include "test_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string.h>

static const char* const Prompt = SetupMessages[5];

struct BrowseAnswer {
    // What to do: the folder to select first by its path, or else the item by its ID list and
    // tree text (none: leave the selection), then the button to press.
    const char* folder;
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

// The text of the item selected in the dialog's folder tree.
static std::string SelectedTreeItemText(HWND dialog)
{
    HWND tree = FindWindowExA(dialog, NULL, WC_TREEVIEWA, NULL);
    HTREEITEM item = tree ? TreeView_GetSelection(tree) : NULL;
    if (!item)
        return "";
    char text[MAX_PATH] = "";
    TVITEMA fields = {};
    fields.mask = TVIF_TEXT;
    fields.hItem = item;
    fields.pszText = text;
    fields.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&fields);
    return text;
}

static std::string LastLevel(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p = CharNextA(p))
        if (*p == '\\')
            name = p + 1;
    return name;
}

// The dialog may still be settling when it shows, and then drops an early selection: select
// again until the tree shows the item.
static bool SelectItem(HWND dialog, BOOL byPath, LPARAM selection, const std::string& name)
{
    for (int attempt = 0; attempt < 50; attempt++) {
        SendMessageA(dialog, BFFM_SETSELECTIONA, byPath, selection);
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
    if (answer->folder)
        answer->selected =
            SelectItem(answer->dialog, TRUE, (LPARAM)answer->folder, LastLevel(answer->folder));
    else if (answer->item)
        answer->selected =
            SelectItem(answer->dialog, FALSE, (LPARAM)answer->item, answer->itemName);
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
    }
    void TearDown() override
    {
        DestroyWindow(owner);
        RemoveTree(folder);
        CoUninitialize();
    }
    // Runs PickFolder on this thread while a second thread answers the dialog.
    int PickAnswering(BrowseAnswer* answer)
    {
        HANDLE thread = CreateThread(NULL, 0, AnswerBrowseDialog, answer, 0, NULL);
        EXPECT_TRUE(thread != NULL);
        int result = thread ? PickFolder(owner, chosenPath, Prompt) : -1;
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
};

static bool Untouched(const char* bytes, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        if ((unsigned char)bytes[i] != 0xdd)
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
