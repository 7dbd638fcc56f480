// The disk probe's pure parts: which mounts the list shows, and their
// sizes from statvfs.
#ifndef TERALUNE_DISK_H
#define TERALUNE_DISK_H

#include <stddef.h>

#include "lines.h"
#include "records.h"

bool tl_is_data_filesystem(const char* type);
// Every data file system but the memory-backed and overlay ones (tmpfs,
// overlay) stores its data on a device.
bool tl_is_device_filesystem(const char* type);
// The mounts of a mount table's lines that the disk list shows: each line
// of a data file system that no later line mounts over at the same point,
// at most max of them, the device-backed ones first and memory and overlay
// ones in the places left; handed to keep in the table's order. False, and
// nothing handed, when the memory to hold the table cannot be had.
bool tl_choose_mounts(tl_lines* lines, int max,
                      void (*keep)(void* context, const char* device, const char* mount_point, const char* type),
                      void* context);
struct statvfs;
void tl_disk_sizes(const struct statvfs* st, tl_disk_entry* entry);

#endif
