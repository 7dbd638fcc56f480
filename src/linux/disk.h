// The disk probe's pure parts: which mounts the list shows, and their
// sizes from statvfs.
#ifndef TERALUNE_DISK_H
#define TERALUNE_DISK_H

#include <stddef.h>

#include "lines.h"
#include "mounts.h"
#include "records.h"

// The labels' directory is read up to this many entries: a machine has a
// few labelled file systems, and a huge directory never makes a call slow.
constexpr int TL_MAX_LABEL_LINKS = 256;

bool tl_is_data_filesystem(const char* type);
// Every data file system but the memory-backed and overlay ones (tmpfs,
// overlay) stores its data on a device.
bool tl_is_device_filesystem(const char* type);
// The mounts of a mount table's lines that the disk list shows: each line
// of a data file system that no later line mounts over at the same point,
// at most max of them, the device-backed ones first and memory and overlay
// ones in the places left; handed to keep in the table's order. False, and
// nothing handed, when the memory to hold the table cannot be had.
// The lines are /proc/self/mountinfo's; keep is given each mount's source,
// mount point, type, own options and device number.
bool tl_choose_mounts(tl_lines* lines, int max, void (*keep)(void* context, const tl_mount_entry* mount),
                      void* context);
struct statvfs;
// Sizes and inodes.
void tl_disk_sizes(const struct statvfs* st, tl_disk_entry* entry);
// An entry of a kept mount, without its sizes: its texts cut to fit, and
// read_only.
void tl_disk_from_mount(const tl_mount_entry* m, tl_disk_entry* entry);
// Whether a mount's own options ("ro,relatime") make it read-only.
bool tl_is_read_only(const char* options);
// A label from its link's name in /dev/disk/by-label, udev's "\x20"
// escapes decoded, cut on a character boundary to fit size.
void tl_decode_label(const char* name, char* label, size_t size);

#endif
