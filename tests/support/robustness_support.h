// What the robustness tests add to the shared support: listings of folder trees to show that
// nothing else changed, link bytes that can be compared across runs, running processes, and
// the user's shell folder settings that a machine may have redirected.
#ifndef ROBUSTNESS_SUPPORT_H
#define ROBUSTNESS_SUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

// Full path of each entry below the folders, mapped to its kind, attributes and, for files,
// size, time of last write and bytes. A folder reached again through a link (Wine links
// several user folders to one) is listed only under the name met first, roots first.
typedef std::map<std::string, std::string> FolderListing;
FolderListing ListFolderTrees(const std::vector<std::string>& roots);
// The paths added, removed or changed between two listings.
std::vector<std::string> ListingChanges(const FolderListing& before, const FolderListing& after);
// True when path is folder itself or lies below it (names compared without case).
bool IsAtOrBelow(const std::string& path, const std::string& folder);

// The link at linkPath starts target and takes its icon from that same file.
::testing::AssertionResult LinkStarts(const std::string& linkPath, const std::string& target);

// Both name one file that exists (compared by volume and file index, not by spelling).
bool SameFile(const std::string& first, const std::string& second);

// A link's bytes with the install folder's access time masked in each item of its item list:
// Wine writes it anew with every save.
std::string MaskedLinkBytes(const std::string& linkPath);
// Two links' bytes are the same; else the first field that differs (header field, item and its
// field, link info, counted string or extra data block) with both its values.
::testing::AssertionResult SameLinkBytes(const std::string& expected, const std::string& got);

// How many processes run from an executable of that file name.
int CountProcessesNamed(const char* exeName);

// A value of HKCU\...\Explorer\User Shell Folders ("Desktop", "Programs"), where a machine
// redirects the user's folders; empty when absent.
std::string UserShellFolderSetting(const char* name);
bool SetUserShellFolderSetting(const char* name, const std::string& value);

enum Seen { SawDialog, SawNotInstalled, SawNothing };

// Whether a program that replaces the file, such as the product's updater, may open it alone.
bool OpensWithoutSharing(const std::string& path);
// Runs the utility as a user would: OK in the dialog, with both boxes ticked as they come, or
// OK in the message box, whose caption and text must be the missing product's. Stores the exit
// code, STILL_ACTIVE when it did not end in time. While the dialog shows, the utility holds no
// handle on exeLeftFree ("": nothing is checked).
Seen RunAnsweringWhatComes(DWORD* exitCode, const std::string& exeLeftFree = "");

#endif
