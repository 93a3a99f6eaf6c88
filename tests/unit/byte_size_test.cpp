// Byte counts as display texts: units of 1024, figures cut, the last division's remainder
// only, TB the largest unit, negative counts in bytes.
#include "setup_helpers.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <random>
#include <string>

// Formats count into a marked buffer; checks the result and that nothing lands beyond the text.
static std::string SizeText(long long count)
{
    char text[32];
    memset(text, 0xdd, sizeof text);
    int written = FormatByteSize(text, count);
    size_t length = strnlen(text, sizeof text);
    EXPECT_EQ(length, (size_t)written) << count;
    EXPECT_LE(length, 15u) << count;
    for (size_t i = length + 1; i < sizeof text; i++)
        if ((unsigned char)text[i] != 0xdd) {
            ADD_FAILURE() << count << ": byte " << i << " written beyond the text";
            break;
        }
    return std::string(text, length);
}

struct SizeCase {
    long long count;
    const char* expected;
};

TEST(ByteSize, Table)
{
    static const SizeCase cases[] = {
        {0, "0byte"},
        {1023, "1023byte"},
        {1024, "1.00KB"},
        {1075, "1.04KB"},
        {1535, "1.49KB"},
        {1536, "1.50KB"},
        {2047, "1.99KB"},
        {1048575, "1023.99KB"},
        {1048576, "1.00MB"},
        // 1.9902 MB: the remainder of the first division is dropped.
        {2086911, "1.98MB"},
        {5LL << 30, "5.00GB"},
        {1LL << 40, "1.00TB"},
        {1LL << 50, "1024.00TB"},
        {LLONG_MAX, "8388607.99TB"},
        {-1, "-1byte"},
        {-1024, "-1024byte"},
        {INT_MIN, "-2147483648byte"},
        // Below the smallest int the bytes would not fit: scaled as the count's size is.
        {INT_MIN - 1LL, "-2.00GB"},
        {-(3LL << 39), "-1.50TB"},
        {LLONG_MIN + 1, "-8388607.99TB"},
        {LLONG_MIN, "-8388608.00TB"},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(c.expected, SizeText(c.count)) << "count " << c.count;
}

static const char* const Units[] = {"byte", "KB", "MB", "GB", "TB"};

// A text of the form [-]<whole>.<two digits><unit>, read back: the figure in hundredths
// and the unit's index; false when the text has another form.
static bool ReadScaledText(const std::string& text, unsigned long long* hundredths, int* unit,
                           bool* negative)
{
    size_t at = text[0] == '-' ? 1 : 0;
    size_t point = text.find('.');
    if (point == std::string::npos || point == at || point + 3 > text.size())
        return false;
    std::string whole = text.substr(at, point - at);
    std::string fraction = text.substr(point + 1, 2);
    if (whole.find_first_not_of("0123456789") != std::string::npos || whole[0] == '0' ||
        fraction.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *unit = -1;
    for (int i = 1; i < 5; i++)
        if (text.substr(point + 3) == Units[i])
            *unit = i;
    *hundredths = std::stoull(whole) * 100 + std::stoull(fraction);
    *negative = at == 1;
    return *unit > 0;
}

// Checks the text by multiplying back rather than dividing as the formatter does. The unit is
// the largest power of 1024, up to TB, that the count reaches; the figure is the count in
// whole units of the next smaller size, divided by 1024 and cut to hundredths. So the count
// lies from the figure's own hundredth up to the next one, each scaled back up to whole
// units of that smaller size.
static void ExpectTextFitsCount(long long count)
{
    std::string text = SizeText(count);
    if (count >= INT_MIN && count < 1024) {
        EXPECT_EQ(std::to_string(count) + "byte", text);
        return;
    }
    unsigned long long hundredths;
    int unit;
    bool negative;
    ASSERT_TRUE(ReadScaledText(text, &hundredths, &unit, &negative))
        << "count " << count << ": \"" << text << "\"";
    unsigned long long size = count < 0 ? 0 - (unsigned long long)count : count;
    EXPECT_EQ(count < 0, negative) << "count " << count << ": " << text;
    unsigned long long unitBytes = 1ULL << (10 * unit);
    EXPECT_LE(unitBytes, size) << "count " << count << ": " << text;
    if (unit < 4) {
        EXPECT_LT(size, unitBytes * 1024) << "count " << count << ": " << text;
    }
    unsigned long long below = unitBytes / 1024;
    unsigned long long lowest = (hundredths * 1024 + 99) / 100 * below;
    unsigned long long beyond = ((hundredths + 1) * 1024 + 99) / 100 * below;
    EXPECT_LE(lowest, size) << "count " << count << ": " << text << " is too high";
    EXPECT_LT(size, beyond) << "count " << count << ": " << text << " is too low";
}

TEST(ByteSize, PowersOfTwoAndTheirNeighbours)
{
    for (int bit = 0; bit < 63 && !HasFailure(); bit++) {
        long long power = 1LL << bit;
        for (long long count : {power - 1, power, power + 1}) {
            ExpectTextFitsCount(count);
            ExpectTextFitsCount(-count);
        }
    }
    ExpectTextFitsCount(LLONG_MAX);
    ExpectTextFitsCount(LLONG_MIN);
}

TEST(ByteSize, RandomCounts)
{
    std::mt19937_64 random(932);
    for (int i = 0; i < 100000 && !HasFailure(); i++) {
        long long count = (long long)random();
        ExpectTextFitsCount(count);
        // Spread over every magnitude, not only the largest.
        ExpectTextFitsCount(count >> (random() % 64));
    }
}
