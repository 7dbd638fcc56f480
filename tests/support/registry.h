// The modules of the registry as the tests walk them: key, export, cost and
// scope.
#pragma once
#include "modules.h"
#include "teralune.h"

namespace registry {

enum cost { INSTANT, SLEEPS, NETWORK };
enum scope { MACHINE, SESSION };
struct module {
    const char* key;
    const char* (*document)();
    registry::cost cost;
    registry::scope scope;
};
#define TL_REGISTRY_MODULE(key, export, cost, scope, description, record, probe, layout) {#key, export, cost, scope},
inline const module MODULES[] = {TERALUNE_MODULES(TL_REGISTRY_MODULE)};
#undef TL_REGISTRY_MODULE

} // namespace registry
