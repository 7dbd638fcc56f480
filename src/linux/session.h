// The session group's pure parsers: the locale's name and the user's full
// name.
#ifndef TERALUNE_SESSION_H
#define TERALUNE_SESSION_H

#include <stddef.h>

#include "records.h"

// The locale name of setlocale(LC_ALL, NULL)'s text: the text itself, or the
// LC_CTYPE part of a text set per category ("C" when it has none).
void tl_locale_name(const char* all, char* name, size_t size);
// The full name of a password entry's comment: its first comma-separated
// field, trimmed.
void tl_gecos_full_name(const char* gecos, char* name, size_t size);

#endif
