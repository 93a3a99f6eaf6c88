// Prints "Unix side: available", or "Unix side: missing: " and why, as the tests see it.
#include "test_support.h"

#include <stdio.h>

int main()
{
    const char* why = "";
    bool available = UnixSideAvailable(&why);
    printf("Unix side: %s%s\n", available ? "available" : "missing: ", available ? "" : why);
    return 0;
}
