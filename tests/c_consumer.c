/* Uses the public header from C: every document export returns JSON text,
 * teralune_get copies one by name. */
#include <stdio.h>
#include <string.h>

#include "teralune.h"

int main(void) {
    const char* os = teralune_os();
    if (!os || strncmp(os, "{\"os\":{", 7) != 0)
        return 1;
    if (strcmp(teralune_version(), TERALUNE_EXPECTED_VERSION) != 0 || teralune_last_error()[0] != '\0')
        return 1;
    /* By name into a buffer of its own: the same text, or the length it needs. */
    char kernel[4096];
    size_t n = teralune_get("kernel", kernel, sizeof kernel);
    if (n >= sizeof kernel || strcmp(kernel, teralune_kernel()) != 0 || teralune_get("kernel", NULL, 0) != n)
        return 1;
    if (strncmp(teralune_modules(), "os,", 3) != 0)
        return 1;
    puts(os);
    return 0;
}
