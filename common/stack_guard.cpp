// The stack guard of a program that brings none of its own. The linker takes this member
// only while __stack_chk_guard is still undefined when it reaches the library, so a start-up
// that defines and seeds its own guard keeps it, and this one stands in for the C run-time's.
#include "setup_helpers.h"

extern "C" {
UINT_PTR __stack_chk_guard;
// The image's TLS directory, from the run-time's TLS support.
extern const IMAGE_TLS_DIRECTORY _tls_used;
}

// The loader calls TLS callbacks when the image attaches, before its entry point: before
// the run-time's start-up or the program's own, so before any protected function runs.
// Threads that attach later must find the guard unchanged.
__attribute__((no_stack_protector)) static void NTAPI SeedStackGuard(PVOID, DWORD reason, PVOID)
{
    // The callback names the TLS directory itself: a link that drops unreferenced sections
    // (--gc-sections) keeps every callback and what they name, and would otherwise drop the
    // directory while the image still points at it.
    __asm__ volatile("" : : "r"(&_tls_used));
    if (reason == DLL_PROCESS_ATTACH && !__stack_chk_guard)
        __stack_chk_guard = NewStackGuard();
}

// Between the run-time's first and last entries of the callback table; naming the callback
// also brings the TLS directory into a program linked without the run-time's start-up.
__attribute__((section(".CRT$XLB"), used)) static const PIMAGE_TLS_CALLBACK StackGuardSeeding =
    SeedStackGuard;
