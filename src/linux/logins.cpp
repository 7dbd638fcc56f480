// Who is logged in: the user processes of the login records, read as the
// C library lays them out (never through its record walk, which keeps
// its place in static data).
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include "logins.h"
#include "readers.h"

namespace {

// Where each member lies in a record.
constexpr size_t TYPE_AT = 0, PID_AT = 4, LINE_AT = 8, USER_AT = 44, HOST_AT = 76, TV_SEC_AT = 340;
constexpr size_t LINE_SIZE = 32, USER_SIZE = 32, HOST_SIZE = 256;
constexpr int16_t USER_PROCESS_TYPE = 7;

// The layout is the C library's: checked against its header on every build.
static_assert(sizeof(struct utmp) == TL_UTMP_RECORD_SIZE);
static_assert(offsetof(struct utmp, ut_type) == TYPE_AT && sizeof(utmp::ut_type) == 2);
static_assert(offsetof(struct utmp, ut_pid) == PID_AT && sizeof(utmp::ut_pid) == 4);
static_assert(offsetof(struct utmp, ut_line) == LINE_AT && sizeof(utmp::ut_line) == LINE_SIZE);
static_assert(offsetof(struct utmp, ut_user) == USER_AT && sizeof(utmp::ut_user) == USER_SIZE);
static_assert(offsetof(struct utmp, ut_host) == HOST_AT && sizeof(utmp::ut_host) == HOST_SIZE);
static_assert(offsetof(struct utmp, ut_tv) == TV_SEC_AT && sizeof(utmp::ut_tv.tv_sec) == 4);
static_assert(USER_PROCESS == USER_PROCESS_TYPE);
static_assert(sizeof(tl_session_entry::name) == USER_SIZE + 1 && sizeof(tl_session_entry::terminal) == LINE_SIZE + 1 &&
              sizeof(tl_session_entry::host) == HOST_SIZE + 1);

template <typename T>
T number_at(const unsigned char* record, size_t at) {
    T value;
    memcpy(&value, record + at, sizeof value);
    return value;
}

// A fixed field up to its first NUL, or whole when it has none: the entry's
// text has room for all of it.
void copy_field(char* text, const unsigned char* field, size_t size) {
    const void* nul = memchr(field, '\0', size);
    size_t n = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - field) : size;
    memcpy(text, field, n);
    text[n] = '\0';
}

} // namespace

bool tl_parse_utmp_record(const unsigned char* record, tl_session_entry* out) {
    if (number_at<int16_t>(record, TYPE_AT) != USER_PROCESS_TYPE || record[USER_AT] == '\0')
        return false;
    tl_preset(out);
    copy_field(out->name, record + USER_AT, USER_SIZE);
    copy_field(out->terminal, record + LINE_AT, LINE_SIZE);
    copy_field(out->host, record + HOST_AT, HOST_SIZE);
    int32_t pid = number_at<int32_t>(record, PID_AT);
    out->pid = pid > 0 ? pid : -1;
    // Seconds of 32 bits, read unsigned: to 2106, not 2038.
    time_t when = number_at<uint32_t>(record, TV_SEC_AT);
    struct tm utc;
    if (when > 0 && gmtime_r(&when, &utc))
        strftime(out->started_iso, sizeof out->started_iso, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return true;
}

void tl_parse_utmp(const unsigned char* bytes, size_t length, tl_sessions_list* out) {
    for (size_t at = 0; length - at >= TL_UTMP_RECORD_SIZE; at += TL_UTMP_RECORD_SIZE) {
        // Beyond the list's capacity a session is parsed aside, to be counted.
        tl_session_entry spare;
        tl_session_entry* entry = out->count < TL_MAX_SESSIONS ? &out->entries[out->count] : &spare;
        if (!tl_parse_utmp_record(bytes + at, entry))
            continue;
        out->total++;
        if (out->count < TL_MAX_SESSIONS)
            out->count++;
    }
}

// The records of the file, a few at a time, up to TL_UTMP_MAX_RECORDS; no
// file (or a FIFO, a directory) is no session and an unknown total.
void tl_impl_sessions(tl_sessions_list* out) {
    tl_preset_sessions(out);
    int fd = tl_open_regular(TL_UTMP_PATH);
    if (fd < 0)
        return;
    out->total = 0;
    unsigned char chunk[8 * TL_UTMP_RECORD_SIZE];
    for (size_t left = TL_UTMP_MAX_RECORDS * TL_UTMP_RECORD_SIZE; left > 0;) {
        // Whole records: a short read is completed before they are parsed.
        size_t want = left < sizeof chunk ? left : sizeof chunk, got = 0;
        while (got < want) {
            ssize_t n = read(fd, chunk + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        tl_parse_utmp(chunk, got, out);
        if (got < want)
            break;
        left -= got;
    }
    close(fd);
}
