// The floor of each export: the same kernel work done the minimal way. Each
// source the export reads is opened and read to its end once into a stack
// buffer; statvfs per accepted mount, one getifaddrs, one directory scan
// where a directory is scanned; where a whole directory is absent, the one
// failing look-up of it. Nothing is formatted.
#pragma once
#include "modules.h"

// One floor per module of the registry: floor_os, floor_memory, ...
#define TL_DECLARE_FLOOR(key, ...) void floor_##key();
TERALUNE_MODULES(TL_DECLARE_FLOOR)
#undef TL_DECLARE_FLOOR
