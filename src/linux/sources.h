// The Linux layer's own readers: the os-release key lookup and the DMI
// attributes.
#ifndef TERALUNE_SOURCES_H
#define TERALUNE_SOURCES_H

#include <stddef.h>

int kv_from_file(const char* path, const char* key, char* field, size_t size);
void dmi(const char* attribute, char* field, size_t size);
// Whether either DMI directory exists: without both, every attribute read
// would fail.
bool tl_has_dmi(void);

// Value of the first "key=value" line, quotes dropped as os-release files
// write them; 1 when found.
int tl_parse_kv(const char* text, const char* key, char* field, size_t size);

#endif
