// The code page of the product identity where the program names none: the process's ANSI code
// page, as before the program could name one. In a source of its own, so that a program's own
// definition takes its place.
#include "setup_helpers.h"

const UINT ProductCodePage = CP_ACP;
