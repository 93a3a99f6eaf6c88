// The adopter's program: its product identity, and a registry read that needs it.
#include <setup_helpers.h>

const char ProductBrand[] = "Adopter";
const char ProductTitle[] = "Sample";
const char ProductExeName[] = "Sample";

int main()
{
    char installPath[MAX_PATH];
    return ReadProductValue(nullptr, "InstallPath", installPath) ? 0 : 1;
}
