// The one product this utility serves.
#include "setup_helpers.h"

const char ProductBrand[] = "Quilmora";
const char ProductTitle[] = "Tessaven";
const char ProductExeName[] = "Ravok";
