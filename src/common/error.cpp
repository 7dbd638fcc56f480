// The calling thread's error message slot. Only the public IP lookup writes
// it; every document export empties it before returning.
#include <stdarg.h>
#include <stdio.h>

#include "frame.h"

namespace {
__thread char tl_err[256];
}

void tl_set_error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(tl_err, sizeof tl_err, fmt, args);
    va_end(args);
}

const char* tl_get_error(void) { return tl_err; }

void tl_clear_error(void) { tl_err[0] = '\0'; }
