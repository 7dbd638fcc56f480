// The battery probe's pure parsers: whether power is plugged in, and the
// time left.
#ifndef TERALUNE_BATTERY_H
#define TERALUNE_BATTERY_H

#include <stddef.h>

#include "records.h"

// power_plugged from a battery status; -1 when the status says neither.
long long tl_battery_plugged(const char* status);
// power_plugged from the mains supplies (how many, how many online) where
// there are any, else from the battery's status.
long long tl_power_plugged(int mains, int mains_online, const char* status);
long long tl_battery_seconds_left(const char* energy, const char* power, const char* status);

#endif
