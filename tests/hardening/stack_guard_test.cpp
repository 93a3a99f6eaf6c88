// The stack guards of the utility's start-up and of the library, as probes report them.
#include "guard_probe.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

// The exit code of one run of a probe, or STILL_ACTIVE when it did not start or end in time.
static DWORD RunProbe(const char* probe, const char* argument)
{
    RunningUtility run;
    std::string exe = BuildPath((std::string("tests\\hardening\\") + probe).c_str());
    if (!StartProgram(&run, exe, argument))
        return STILL_ACTIVE;
    DWORD code = WaitForExitCode(&run, 10000);
    CloseUtility(&run);
    return code;
}

// No byte of the guard may be the same in every run: a byte that another program can predict
// is a byte an overrun can write back as it was. The utility's start-up is tried as it runs;
// the library's guard where the clock, the counters and the ids are fixed, as another program
// can read them (under Wine the addresses do not move either), each half of a 64-bit one. Eight
// runs leave a sound guard a chance of 2^-56 per byte to look fixed. The utility's start-up is
// a 32-bit program's alone.
TEST(StackGuard, EveryByteVariesFromRunToRun)
{
    struct {
        const char* probe;
        const char* argument;
        int firstByte; // of the guard, the exit code's lowest
    } cases[] = {
#ifndef _WIN64
        {"guard_probe.exe", "guard", 0},
#endif
        {"fixed_sources_probe.exe", "", 0},
#ifdef _WIN64
        {"fixed_sources_probe.exe", "upper", 4},
#endif
    };
    for (const auto& c : cases) {
        DWORD guards[8];
        for (DWORD& guard : guards) {
            guard = RunProbe(c.probe, c.argument);
            ASSERT_NE((DWORD)STILL_ACTIVE, guard) << c.probe << " did not end within 10 s";
            ASSERT_NE(0u, guard) << c.probe << " " << c.argument << ": bytes " << c.firstByte
                                 << " to " << c.firstByte + 3 << " of the guard all zero";
        }
        std::ostringstream seen;
        for (DWORD guard : guards)
            seen << std::hex << " " << guard;
        for (int byte = 0; byte < 4; byte++) {
            std::set<DWORD> values;
            for (DWORD guard : guards)
                values.insert(guard >> (8 * byte) & 0xFF);
            EXPECT_LT(1u, values.size()) << c.probe << ": byte " << c.firstByte + byte
                                         << " is the same in every run:" << seen.str();
        }
    }
}

#ifndef _WIN64
// The system's random source is asked only once DLLs can come from the system folder alone:
// advapi32 hands the call to a DLL that Windows would otherwise look for beside the exe.
TEST(StackGuard, RandomSourceOnlyWithTheSearchRestricted)
{
    struct {
        const char* argument;
        DWORD expected;
    } cases[] = {
        {"random", SearchRestricted | RandomLookedUp | RandomGenerated},
        {"no-restriction", 0},
    };
    for (const auto& c : cases) {
        DWORD report = RunProbe("guard_probe.exe", c.argument);
        ASSERT_NE((DWORD)STILL_ACTIVE, report)
            << c.argument << ": the probe did not end within 10 s";
        EXPECT_EQ(c.expected, report) << c.argument << ": the start-up's calls (see guard_probe.h)";
    }
}
#endif
