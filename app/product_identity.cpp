// The one product this utility serves. Its texts are compiled to code page 932, which the
// utility converts them from everywhere: the registry key too, at any process code page.
#include "setup_helpers.h"

const char ProductBrand[] = "Quilmora";
const char ProductTitle[] = "Tessaven";
const char ProductExeName[] = "Ravok";
const UINT ProductCodePage = 932;
