// A C++ program built against the installed library through find_package.
#include <cstdio>

#include <teralune.h>

int main() {
    const char* doc = teralune_os();
    if (!doc)
        return 1;
    std::puts(doc);
    return 0;
}
