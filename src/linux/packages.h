// The packages probe's counters of labels in a text that arrives in
// pieces.
#ifndef TERALUNE_PACKAGES_H
#define TERALUNE_PACKAGES_H

#include <stddef.h>

#include "records.h"

// Occurrences of a text of 1 to 32 bytes in a text that arrives in pieces
// of any size, taken as if a line feed stood before it (so that "\nP:"
// finds the lines that begin with "P:", the first one too). count_in, when
// set, counts the occurrences wholly inside a piece in its own way.
struct tl_text_counter {
    const char* text;
    size_t len;
    long long (*count_in)(const char* piece, size_t len);
    char tail[31];     // the last bytes seen, a line feed before the first piece
    size_t tail_len;
    long long count;
};
void tl_text_counter_start(tl_text_counter* c, const char* text);
void tl_count_text(tl_text_counter* c, const char* piece, size_t len);
// Lines of dpkg's status text that start with "Package: ".
void tl_package_counter_start(tl_text_counter* c);
// The counts of "\nPackage: " labels wholly inside a chunk, sixteen places
// at a time, and 64 at a time where the processor has AVX2 (chosen at load
// time): both give the same count.
long long tl_count_labels_sse2(const char* chunk, size_t len);
bool tl_has_avx2(void);
#if defined(__x86_64__) || defined(__i386__)
long long tl_count_labels_avx2(const char* chunk, size_t len);
#endif

#endif
