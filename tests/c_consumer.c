/* Uses the public header from C: every document export returns JSON text. */
#include <stdio.h>
#include <string.h>

#include "teralune.h"

int main(void) {
    const char* os = teralune_os();
    if (!os || strncmp(os, "{\"os\":{", 7) != 0)
        return 1;
    if (strcmp(teralune_version(), TERALUNE_EXPECTED_VERSION) != 0 || teralune_last_error()[0] != '\0')
        return 1;
    puts(os);
    return 0;
}
