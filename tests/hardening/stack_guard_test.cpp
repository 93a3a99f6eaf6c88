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
// can read them (under Wine the addresses do not move either). Eight runs leave a sound guard a
// chance of 2^-56 per byte to look fixed.
TEST(StackGuard, EveryByteVariesFromRunToRun)
{
    struct {
        const char* probe;
        const char* argument;
    } cases[] = {
        {"guard_probe.exe", "guard"},
        {"fixed_sources_probe.exe", ""},
    };
    for (const auto& c : cases) {
        DWORD guards[8];
        for (DWORD& guard : guards) {
            guard = RunProbe(c.probe, c.argument);
            ASSERT_NE((DWORD)STILL_ACTIVE, guard) << c.probe << " did not end within 10 s";
            ASSERT_NE(0u, guard) << c.probe << ": a guard of zero";
        }
        std::ostringstream seen;
        for (DWORD guard : guards)
            seen << std::hex << " " << guard;
        for (int byte = 0; byte < 4; byte++) {
            std::set<DWORD> values;
            for (DWORD guard : guards)
                values.insert(guard >> (8 * byte) & 0xFF);
            EXPECT_LT(1u, values.size())
                << c.probe << ": byte " << byte << " is the same in every run:" << seen.str();
        }
    }
}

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
