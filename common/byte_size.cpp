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
    // A negative count that fits an int is shown as it is, in bytes.
    if (byteCount < 0 && byteCount >= INT_MIN) {
        FormatFits(sizeText, SizeTextBytes, "%d%s", (int)byteCount, UnitNames[0]);
        return (int)strlen(sizeText);
    }
    // One below that has too many digits for the text: its size is scaled as for a positive
    // count and shown with a minus sign.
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
    if (unit == 0)
        FormatFits(sizeText, SizeTextBytes, "%d%s", (int)count, UnitNames[0]);
    else
        FormatFits(sizeText, SizeTextBytes, "%s%d.%02d%s", sign, (int)count, hundredths,
                   UnitNames[unit]);
    return (int)strlen(sizeText);
}
