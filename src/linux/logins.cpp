// Who is logged in: the user processes of the login records, read as the
// C library lays them out (never through its record walk, which keeps
// its place in static data).
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

// "2027-01-03T07:40:12Z" of seconds since the epoch, from the days' civil
// date (the proleptic Gregorian calendar, as gmtime has it), without the C
// library's time zone lock.
void iso_utc(uint32_t seconds, char* text) {
    uint32_t days = seconds / 86400, in_day = seconds % 86400;
    // Days since 0000-03-01, in eras of 400 years.
    uint32_t z = days + 719468, era = z / 146097, day_of_era = z - era * 146097;
    uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    uint32_t mp = (5 * day_of_year + 2) / 153;
    uint32_t day = day_of_year - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    uint32_t year = year_of_era + era * 400 + (month <= 2);
    const uint32_t parts[6] = {year, month, day, in_day / 3600, in_day / 60 % 60, in_day % 60};
    const char* const after = "--T::Z";
    char* at = text;
    for (int i = 0; i < 6; i++) {
        uint32_t v = parts[i];
        if (i == 0) {
            *at++ = static_cast<char>('0' + v / 1000);
            *at++ = static_cast<char>('0' + v / 100 % 10);
        }
        *at++ = static_cast<char>('0' + v / 10 % 10);
        *at++ = static_cast<char>('0' + v % 10);
        *at++ = after[i];
    }
    *at = '\0';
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
    copy_field(out->name, record + USER_AT, USER_SIZE);
    copy_field(out->terminal, record + LINE_AT, LINE_SIZE);
    copy_field(out->host, record + HOST_AT, HOST_SIZE);
    int32_t pid = number_at<int32_t>(record, PID_AT);
    out->pid = pid > 0 ? pid : -1;
    // Seconds of 32 bits, read unsigned: to 2106, not 2038.
    uint32_t when = number_at<uint32_t>(record, TV_SEC_AT);
    if (when > 0)
        iso_utc(when, out->started_iso);
    else
        out->started_iso[0] = '\0';
    return true;
}

void tl_parse_utmp(const unsigned char* bytes, size_t length, tl_sessions_list* out) {
    tl_session_entry entry;
    for (size_t at = 0; length - at >= TL_UTMP_RECORD_SIZE; at += TL_UTMP_RECORD_SIZE) {
        if (!tl_parse_utmp_record(bytes + at, &entry))
            continue;
        out->total++;
        tl_sink_add(&out->sink, &entry);
    }
}

// The records of the file as long as it was when opened (what is written
// after is left to the next call), 64 at a time (a real machine's file in
// one read), up to TL_UTMP_MAX_RECORDS; no file (or a FIFO, a directory)
// is no session and an unknown total.
void tl_impl_sessions(tl_sessions_list* out) {
    tl_preset_sessions(out);
    constexpr size_t CHUNK = 64 * TL_UTMP_RECORD_SIZE, LIMIT = TL_UTMP_MAX_RECORDS * TL_UTMP_RECORD_SIZE;
    unsigned char* chunk = static_cast<unsigned char*>(malloc(CHUNK));
    struct stat st;
    int fd = chunk ? tl_open_regular(TL_UTMP_PATH, &st) : -1;
    if (fd < 0) {
        free(chunk);
        return;
    }
    out->total = 0;
    for (size_t left = static_cast<uint64_t>(st.st_size) < LIMIT ? static_cast<size_t>(st.st_size) : LIMIT; left > 0;) {
        // Whole records: a short read is completed before they are parsed.
        size_t want = left < CHUNK ? left : CHUNK, got = 0;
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
    free(chunk);
}
