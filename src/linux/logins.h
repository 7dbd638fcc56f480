// Who is logged in: the login records' pure parser.
#ifndef TERALUNE_LOGINS_H
#define TERALUNE_LOGINS_H

#include <stddef.h>

#include "records.h"

// The login records, as the C library writes them on every architecture it
// supports: fixed records of 384 bytes in the machine's byte order.
constexpr const char* TL_UTMP_PATH = "/var/run/utmp";
constexpr size_t TL_UTMP_RECORD_SIZE = 384;
// The records read at most (1.5 MiB): a file grown beyond them is read no
// further. A real machine's file holds one record per terminal line ever
// used.
constexpr size_t TL_UTMP_MAX_RECORDS = 4096;

// One record: true, with the entry filled, for a user process with a name.
bool tl_parse_utmp_record(const unsigned char* record, tl_session_entry* out);
// The complete records of the bytes, in order: each session handed to the
// list's sink and counted in total (which must start at 0 or more). A torn
// last record is left out.
void tl_parse_utmp(const unsigned char* bytes, size_t length, tl_sessions_list* out);

#endif
