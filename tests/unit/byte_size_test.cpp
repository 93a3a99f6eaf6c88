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

// The same text reached another way: the unit from the count's size, the figures by dividing
// by powers of 1024 rather than by repeated shifts.
static std::string ExpectedSizeText(long long count)
{
    if (count < 0 && count >= INT_MIN)
        return std::to_string(count) + "byte";
    std::string sign = count < 0 ? "-" : "";
    unsigned long long size = count < 0 ? 0 - (unsigned long long)count : count;
    int unit = 0;
    while (unit < 4 && size >> (10 * (unit + 1)) != 0)
        unit++;
    if (unit == 0)
        return std::to_string(size) + "byte";
    unsigned long long whole = size / (1ULL << (10 * unit));
    unsigned long long lastRemainder = size / (1ULL << (10 * (unit - 1))) % 1024;
    unsigned long long hundredths = lastRemainder * 100 / 1024;
    std::string fraction = std::to_string(hundredths);
    if (fraction.size() < 2)
        fraction = "0" + fraction;
    return sign + std::to_string(whole) + "." + fraction + Units[unit];
}

static void ExpectAsComputed(long long count)
{
    ASSERT_EQ(ExpectedSizeText(count), SizeText(count)) << "count " << count;
}

TEST(ByteSize, PowersOfTwoAndTheirNeighbours)
{
    for (int bit = 0; bit < 63; bit++) {
        long long power = 1LL << bit;
        for (long long count : {power - 1, power, power + 1}) {
            ExpectAsComputed(count);
            ExpectAsComputed(-count);
        }
    }
    ExpectAsComputed(LLONG_MAX);
    ExpectAsComputed(LLONG_MIN);
}

TEST(ByteSize, RandomCounts)
{
    std::mt19937_64 random(932);
    for (int i = 0; i < 100000; i++) {
        long long count = (long long)random();
        ExpectAsComputed(count);
        // Spread over every magnitude, not only the largest.
        ExpectAsComputed(count >> (random() % 64));
    }
}
