// Byte counts for display: units of 1024, figures cut and never rounded.
#include "bounded_text.h"
#include "setup_helpers.h"

#include <limits.h>
#include <string.h>

static const char* const UnitNames[] = {"byte", "KB", "MB", "GB", "TB"};
static const int LargestUnit = 4;
// What the callers provide: 15 characters and the terminator.
static const size_t SizeTextBytes = 16;

int FormatByteSize(char* sizeText, long long byteCount)
{
    if (!sizeText)
        return 0;
    // Below 1024 a count is shown in bytes; so is a negative one, as long as it fits an int.
    if (byteCount >= INT_MIN && byteCount < 1024) {
        SetupHelpers_FormatFits(sizeText, SizeTextBytes, "%d%s", (int)byteCount, UnitNames[0]);
        return (int)strlen(sizeText);
    }
    // A negative count below the smallest int has too many digits for the text: its size is
    // scaled as a positive count's is and shown with a minus sign.
    const char* sign = byteCount < 0 ? "-" : "";
    unsigned long long count = byteCount < 0 ? 0 - (unsigned long long)byteCount : byteCount;
    int unit = 0;
    int hundredths = 0;
    while (count >= 1024 && unit < LargestUnit) {
        // Only the last division's remainder is kept; the earlier ones are dropped.
        hundredths = (int)(count % 1024 * 100 / 1024);
        count >>= 10;
        unit++;
    }
    SetupHelpers_FormatFits(sizeText, SizeTextBytes, "%s%d.%02d%s", sign, (int)count, hundredths,
                            UnitNames[unit]);
    return (int)strlen(sizeText);
}
