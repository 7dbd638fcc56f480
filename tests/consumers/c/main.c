/* A C program built against the installed library through pkg-config. */
#include <stdio.h>

#include <teralune.h>

int main(void) {
    const char* doc = teralune_memory();
    if (!doc)
        return 1;
    puts(doc);
    return 0;
}
