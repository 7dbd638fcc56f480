// The PCI ID database ("pci.ids"): vendors, their devices and classes.
#ifndef TERALUNE_PCI_IDS_H
#define TERALUNE_PCI_IDS_H

#include <stddef.h>

#include "frame.h"
#include "lines.h"

// The names of a PCI vendor and device ("0x10de", "0x2484") in the PCI ID
// database's lines; each field left as it was where the entry is absent.
void tl_pci_names(tl_lines* lines, const char* vendor, const char* device, char* vendor_name, size_t vendor_size,
                  char* device_name, size_t device_size);

#endif
