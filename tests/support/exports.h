// Every document export of the library with its envelope key ("all" for the
// whole report, which has none), made from the module registry.
#pragma once
#include "document.h"
#include "modules.h"
#include "teralune.h"

struct Export {
    const char* key;
    const char* (*call)(void);
    const tl_layout* layout; // null for the whole report
};

#define TL_TEST_EXPORT(key, export, cost, scope, description, record, probe, layout) {#key, export, &layout},
inline const Export EVERY_MODULE[] = {TERALUNE_MODULES(TL_TEST_EXPORT)};
inline const Export EVERY_EXPORT[] = {TERALUNE_MODULES(TL_TEST_EXPORT){"all", teralune_get_all, nullptr}};
#undef TL_TEST_EXPORT
