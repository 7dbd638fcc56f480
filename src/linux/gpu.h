// The gpu probe's pure parsers: a PCI class code and a driver's video
// memory.
#ifndef TERALUNE_GPU_H
#define TERALUNE_GPU_H

#include <stddef.h>

#include "records.h"

// A driver's video memory in bytes ("8573157376\n") as whole MiB; -1 when
// the text is no count.
long long tl_vram_mb(const char* text);
// The PCI base class of a class code text: display controllers pass, and so
// does an empty or odd text.
bool tl_is_display_class(const char* class_text);

#endif
