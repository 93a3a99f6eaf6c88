// What the guard probe reports of the start-up's calls, one bit each.
#pragma once

enum GuardProbeReport {
    SearchRestricted = 1,        // the DLL search was set to the system folder alone
    RandomLookedUp = 2,          // SystemFunction036 was looked up
    RandomGenerated = 4,         // it was called for a whole guard and gave it
    RandomBeforeRestriction = 8, // looked up while DLLs could still come from beside the exe
    RandomOfAnotherModule = 16,  // looked up in a module other than advapi32
    UnknownLookup = 32,          // some other function was looked up
};
