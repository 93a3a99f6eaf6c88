// The utility started many times: all at once, one copy wins and the others step aside at
// once; one after another, every run leaves the same links and no process behind.
#include "robustness_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

class Races : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        folder = InstallStandIn("races");
        ASSERT_NE("", folder);
    }
    void TearDown() override
    {
        RemoveBrandKey();
        RemoveProductLinks();
        RemoveTree("C:\\tests\\races");
    }
    std::string ExeInstalled() const
    {
        return folder + "\\Ravok.exe";
    }
    std::string folder;
};

static const int CopyCount = 8;

struct WatchedCopy {
    RunningUtility run;
    bool ended;
    bool showedWindow;
    HWND dialog;
};

static BOOL CALLBACK NoteVisibleWindow(HWND window, LPARAM lParam)
{
    std::vector<WatchedCopy>* copies = (std::vector<WatchedCopy>*)lParam;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (!IsWindowVisible(window))
        return TRUE;
    for (WatchedCopy& copy : *copies) {
        if (copy.run.process.dwProcessId != processId)
            continue;
        copy.showedWindow = true;
        if (IsShortcutDialog(window))
            copy.dialog = window;
    }
    return TRUE;
}

// Watches until every copy but one has ended and a dialog came, or the time is up.
static void WatchCopies(std::vector<WatchedCopy>* copies, DWORD timeoutMs)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(5)) {
        EnumWindows(NoteVisibleWindow, (LPARAM)copies);
        int running = 0;
        bool dialogCame = false;
        for (WatchedCopy& copy : *copies) {
            copy.ended =
                copy.ended || WaitForSingleObject(copy.run.process.hProcess, 0) == WAIT_OBJECT_0;
            running += !copy.ended;
            dialogCame = dialogCame || copy.dialog;
        }
        if (running <= 1 && dialogCame)
            return;
    }
}

TEST_F(Races, EightCopiesStartedAtOnce)
{
    // Made suspended and let go together, so that they meet at the single-instance name.
    std::vector<WatchedCopy> copies(CopyCount);
    for (WatchedCopy& copy : copies) {
        ASSERT_TRUE(StartUtility(&copy.run, CREATE_SUSPENDED));
        copy.ended = false;
        copy.showedWindow = false;
        copy.dialog = NULL;
    }
    for (WatchedCopy& copy : copies)
        ResumeThread(copy.run.process.hThread);
    WatchCopies(&copies, 30000);

    WatchedCopy* winner = NULL;
    int dialogs = 0;
    for (WatchedCopy& copy : copies) {
        if (copy.dialog) {
            winner = &copy;
            dialogs++;
            continue;
        }
        // Ended while the one dialog still shows: it did not wait for the name to come free.
        // How fast it ends is the bench's business; a bound in seconds here failed a loaded run.
        EXPECT_TRUE(copy.ended) << "a copy without a dialog went on running";
        EXPECT_FALSE(copy.showedWindow) << "a copy that stepped aside showed a window";
        EXPECT_EQ(0u, WaitForExitCode(&copy.run, 0));
    }
    EXPECT_EQ(1, dialogs);
    EXPECT_EQ(1, CountProcessesNamed("RavokShortcut.exe")) << "while the one dialog shows";
    if (winner) {
        PostMessageA(GetDlgItem(winner->dialog, IDCANCEL), BM_CLICK, 0, 0);
        EXPECT_EQ(0u, WaitForExitCode(&winner->run, 10000));
    }
    for (WatchedCopy& copy : copies) {
        WaitForExitCode(&copy.run, 10000);
        CloseUtility(&copy.run);
    }
    EXPECT_FALSE(FileExists(DesktopLinkPath())) << "Cancel wrote a link";

    EXPECT_EQ(0u, RunUtilityPressingOk(true, true)) << "a new copy after the race";
    EXPECT_TRUE(LinkStarts(DesktopLinkPath(), ExeInstalled()));
    EXPECT_TRUE(LinkStarts(StartMenuLinkPath(), ExeInstalled()));
}

TEST_F(Races, FiftyRunsInARowWriteTheSameLinks)
{
    const std::string linkPaths[] = {DesktopLinkPath(), StartMenuLinkPath()};
    std::string firstLinks[2];
    for (int run = 0; run < 50; run++) {
        RemoveProductLinks();
        ASSERT_EQ(0u, RunUtilityPressingOk(true, true)) << "run " << run;
        for (int i = 0; i < 2; i++) {
            std::string link = MaskedLinkBytes(linkPaths[i]);
            if (run == 0) {
                ASSERT_TRUE(LinkStarts(linkPaths[i], ExeInstalled()));
                firstLinks[i] = link;
            }
            EXPECT_TRUE(SameLinkBytes(firstLinks[i], link))
                << "run " << run << ": " << linkPaths[i] << " differs from the first run's";
        }
    }
    EXPECT_EQ(0, CountProcessesNamed("RavokShortcut.exe")) << "a copy was left running";
    EXPECT_EQ(0, CountProcessesNamed("Ravok.exe")) << "the product was started";
}

// The instant the eight copies may or may not hit: a copy held after its open of the name
// found nothing and before its create, while another copy starts, makes the name and shows
// its dialog. Let go, the held copy's create finds the name made: it must step aside.
TEST_F(Races, CopyHeldBetweenItsOpenAndItsCreate)
{
    HANDLE reachedCreate = CreateEventA(NULL, TRUE, FALSE, "RavokShortcutProbe.ReachedCreate");
    HANDLE goOn = CreateEventA(NULL, TRUE, FALSE, "RavokShortcutProbe.GoOn");
    ASSERT_TRUE(reachedCreate && goOn);
    RunningUtility held;
    ASSERT_TRUE(StartProgram(&held, BuildPath("tests\\probes\\paused_create_probe.exe")));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reachedCreate, 10000))
        << "the held copy did not reach its create";

    RunningUtility other;
    ASSERT_TRUE(StartUtility(&other));
    HWND dialog = WaitForProcessDialog(other.process.dwProcessId, 10000);
    ASSERT_TRUE(dialog && IsShortcutDialog(dialog)) << "the copy started meanwhile shows no dialog";

    SetEvent(goOn);
    HWND second = WaitForProcessDialog(held.process.dwProcessId, 5000);
    EXPECT_EQ(NULL, second) << "the held copy showed \"" << WindowText(second) << "\" as well";
    if (second)
        ClickButton(second, IDCANCEL);
    EXPECT_EQ(0u, WaitForExitCode(&held, 5000));
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the first dialog went away";

    ClickButton(dialog, IDCANCEL);
    EXPECT_EQ(0u, WaitForExitCode(&other, 10000));
    CloseHandle(goOn);
    CloseHandle(reachedCreate);
}
