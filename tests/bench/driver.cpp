// Runs one program for the benchmark and prints what it measured, on one line:
//   wall_ms start_to_dialog_ms ok_to_exit_ms peak_working_set_kib peak_private_kib links
// driver.exe dialog "<command line>": waits for the program's visible dialog, presses OK.
// driver.exe plain "<command line>": a program without a dialog; both dialog times are -1.
// Both links are removed before the start; links is 1 only if both exist at the end.
#include "shell_support.h"

#include <psapi.h>
#include <stdio.h>
#include <string.h>

#include <string>

static double NowMs()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart * 1000.0 / frequency.QuadPart;
}

static const std::wstring DesktopLink = SpecialFolder(CSIDL_DESKTOP) + L"\\Tessaven.lnk";
static const std::wstring BrandFolder = SpecialFolder(CSIDL_PROGRAMS) + L"\\Quilmora";
static const std::wstring StartMenuLink = BrandFolder + L"\\Tessaven\\Tessaven.lnk";

static void RemoveLinks()
{
    DeleteFileW(DesktopLink.c_str());
    DeleteFileW(StartMenuLink.c_str());
    RemoveDirectoryW((BrandFolder + L"\\Tessaven").c_str());
    RemoveDirectoryW(BrandFolder.c_str());
}

static bool BothLinksExist()
{
    return GetFileAttributesW(DesktopLink.c_str()) != INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesW(StartMenuLink.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct DialogSearch {
    DWORD processId;
    HWND found;
};

static BOOL CALLBACK MatchProcessDialog(HWND window, LPARAM lParam)
{
    DialogSearch* search = (DialogSearch*)lParam;
    DWORD owner = 0;
    char className[16];
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window) ||
        !GetClassNameA(window, className, sizeof className) || strcmp(className, "#32770") != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

struct MemoryPeak {
    SIZE_T workingSet;
    SIZE_T privateBytes;
};

// Wine reports the counters of a process that has ended as zero, so the peak is sampled while
// the program runs.
static void SampleMemory(HANDLE process, MemoryPeak* peak)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return;
    if (counters.PeakWorkingSetSize > peak->workingSet)
        peak->workingSet = counters.PeakWorkingSetSize;
    if (counters.PeakPagefileUsage > peak->privateBytes)
        peak->privateBytes = counters.PeakPagefileUsage;
}

// The program's dialog, or NULL when the program ended or 10 s went by without one.
static HWND WaitForDialog(HANDLE process, DWORD processId)
{
    DialogSearch search = {processId, NULL};
    for (int waited = 0; waited < 10000; waited++) {
        EnumWindows(MatchProcessDialog, (LPARAM)&search);
        if (search.found || WaitForSingleObject(process, 1) == WAIT_OBJECT_0)
            break;
    }
    return search.found;
}

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "dialog") != 0 && strcmp(argv[1], "plain") != 0)) {
        fprintf(stderr, "usage: driver.exe dialog|plain \"command line\"\n");
        return 2;
    }
    bool hasDialog = strcmp(argv[1], "dialog") == 0;
    std::string commandLine = argv[2];
    RemoveLinks();

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    double started = NowMs();
    if (!CreateProcessA(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process)) {
        fprintf(stderr, "cannot start %s: error %lu\n", argv[2], GetLastError());
        return 1;
    }
    MemoryPeak peak = {};
    double dialogShown = -1, okPressed = -1;
    if (hasDialog) {
        HWND dialog = WaitForDialog(process.hProcess, process.dwProcessId);
        if (!dialog) {
            fprintf(stderr, "no dialog from %s\n", argv[2]);
            TerminateProcess(process.hProcess, 1);
            return 1;
        }
        dialogShown = NowMs();
        SampleMemory(process.hProcess, &peak);
        okPressed = NowMs();
        PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    }
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT)
        SampleMemory(process.hProcess, &peak);
    double ended = NowMs();
    SampleMemory(process.hProcess, &peak);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    printf("%.3f %.3f %.3f %lu %lu %d\n", ended - started, hasDialog ? dialogShown - started : -1.0,
           hasDialog ? ended - okPressed : -1.0, (unsigned long)(peak.workingSet / 1024),
           (unsigned long)(peak.privateBytes / 1024), BothLinksExist() ? 1 : 0);
    return 0;
}
