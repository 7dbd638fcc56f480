// The metrics text: the Prometheus text exposition format (0.0.4) over the
// same records as the documents, in base units. It says only what this
// library knows and the node exporter's default collectors do not (the
// system's identity, the DMI texts, memory, swap, file systems,
// temperatures, batteries, frequencies, load and the counters are theirs):
// the processor model, the chassis type, a board's device-tree maker and
// model where there is no DMI, the GPUs, the packages and when the system was installed, what
// kind of virtual machine and container it runs in, what the calling
// process's group lets it use and how many users are logged in, each a gauge with its HELP and TYPE. A fact
// that is unknown, and a limit that is not set, is left out. Nothing here
// samples or sleeps. Which series each record gives is its series table
// (src/main/fields.cpp, beside its field table); this file walks the
// registry for the records that have one and writes them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "document.h"
#include "frame.h"
#include "teralune.h"

namespace {

void raw(const char* s) {
    tl_json_raw(doc(), s);
}

// A label value as the format quotes it: backslash, quote and line feed
// escaped, and valid UTF-8 as the format requires (a byte that starts no
// character is written U+FFFD, as in the JSON documents).
void label_value(const char* s) {
    char c[2] = {0, 0};
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p;) {
        size_t n = tl_utf8_length(p);
        if (n == 0) {
            raw("\xef\xbf\xbd");
            p++;
        } else if (n > 1) {
            tl_json_raw_n(doc(), reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            if (*p == '\\')
                raw("\\\\");
            else if (*p == '"')
                raw("\\\"");
            else if (*p == '\n')
                raw("\\n");
            else {
                c[0] = static_cast<char>(*p);
                raw(c);
            }
            p++;
        }
    }
}

} // namespace

// A count, exactly.
void tl_format_metric_count(long long v, char* buf, size_t size) {
    snprintf(buf, size, "%lld", v);
}

// A number as the format reads it, exactly, whatever the host's locale: an
// integer in all its digits, any other value in the fewest significant
// digits that read back as the same double (the exponent form where that is
// shorter).
void tl_format_metric_value(double v, char* buf, size_t size) {
    if (!__builtin_isfinite(v)) {
        snprintf(buf, size, "%s", v != v ? "NaN" : v > 0 ? "+Inf" : "-Inf");
        return;
    }
    if (v == __builtin_trunc(v)) {
        snprintf(buf, size, "%.0f", v);
    } else {
        for (int digits = 15; digits <= 17; digits++) {
            snprintf(buf, size, "%.*g", digits, v);
            if (strtod(buf, nullptr) == v)
                break;
        }
    }
    for (char* p = buf; *p; p++)
        if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == 'e'))
            *p = '.';
}

namespace {

void number(double v) {
    char buf[330];
    tl_format_metric_value(v, buf, sizeof buf);
    raw(buf);
}

void count(long long v) {
    char buf[24];
    tl_format_metric_count(v, buf, sizeof buf);
    raw(buf);
}

// The families are written in order; a family's HELP and TYPE come before
// its first sample, and a family without samples is left out.
struct family {
    const char* name;
    const char* help;
    bool is_open = false;

    void open() {
        if (is_open)
            return;
        is_open = true;
        raw("# HELP ");
        raw(name);
        raw(" ");
        raw(help);
        raw("\n# TYPE ");
        raw(name);
        raw(" gauge\n");
    }

    // One sample; labels are name/value pairs, a null value leaves its
    // label out.
    void sample(double value, std::initializer_list<const char*> labels = {}) {
        sample_name(labels);
        number(value);
        raw("\n");
    }
    // A sample that is a count of bytes, seconds or things: exact in every
    // digit, also beyond 2^53.
    void sample_count(long long value, std::initializer_list<const char*> labels = {}) {
        sample_name(labels);
        count(value);
        raw("\n");
    }

    void sample_name(std::initializer_list<const char*> labels) {
        open();
        raw(name);
        bool is_first = true;
        for (auto it = labels.begin(); it != labels.end(); it += 2) {
            if (!it[1])
                continue;
            raw(is_first ? "{" : ",");
            is_first = false;
            raw(it[0]);
            raw("=\"");
            label_value(it[1]);
            raw("\"");
        }
        if (!is_first)
            raw("}");
        raw(" ");
    }
};

// A found text, or null (the label is left out): a probe leaves a text
// it could not find empty.
const char* known(const char* s) {
    return s[0] ? s : nullptr;
}

const char* text_at(const void* record, size_t offset) {
    return static_cast<const char*>(record) + offset;
}

long long count_at(const void* record, size_t offset) {
    long long v;
    memcpy(&v, text_at(record, offset), sizeof v);
    return v;
}

// One INFO sample of a record (or a list's entry): its labels, known ones
// only, after the entry's number where the series has one.
void write_info(family& f, const tl_series& s, const void* record, const char* index) {
    if (s.when != tl_series_when::ALWAYS) {
        bool flag;
        memcpy(&flag, text_at(record, s.when_offset), sizeof flag);
        if (flag != (s.when == tl_series_when::SET))
            return;
    }
    const char* values[3];
    bool any = false;
    for (int i = 0; i < 3; i++) {
        values[i] = s.labels[i].name ? known(text_at(record, s.labels[i].offset)) : nullptr;
        any = any || values[i];
    }
    if (s.needs_label && !any)
        return;
    f.sample(1, {s.index_label ? s.index_label : "", index, s.labels[0].name, values[0], s.labels[1].name,
                 values[1], s.labels[2].name, values[2]});
}

void write_series(family& f, const tl_series& s, const tl_layout& layout, const void* record) {
    switch (s.kind) {
    case tl_series_kind::INFO:
        if (layout.kind != tl_kind::ENTRIES) {
            write_info(f, s, record, nullptr);
            break;
        }
        int32_t n;
        memcpy(&n, text_at(record, layout.count_offset), sizeof n);
        for (int32_t i = 0; i < n && i < layout.capacity; i++) {
            char index[16];
            snprintf(index, sizeof index, "%d", i);
            write_info(f, s, text_at(record, layout.offset + static_cast<size_t>(i) * layout.element_size), index);
        }
        break;
    case tl_series_kind::COUNT:
        if (count_at(record, s.offset) >= 0)
            f.sample_count(count_at(record, s.offset));
        break;
    case tl_series_kind::HUNDREDTHS:
        if (count_at(record, s.offset) >= 0)
            f.sample(static_cast<double>(count_at(record, s.offset)) / 100);
        break;
    case tl_series_kind::COUNTS_BY_NAME:
        for (int m = 0; m < s.name_count; m++) {
            long long v = count_at(record, s.offset + static_cast<size_t>(m) * sizeof v);
            if (v >= 0)
                f.sample_count(v, {s.name_label, s.names[m]});
        }
        break;
    }
}

// The modules whose layouts have series: each record, read by its probe.
struct source {
    const tl_layout* layout;
    void* record;
};

#define TL_COUNT(...) +1
constexpr int MODULE_COUNT = 0 TERALUNE_MODULES(TL_COUNT);
#undef TL_COUNT

// Every series of the read records in the order of their ranks; a family
// that two series share is opened once.
void write_metrics(const source* sources, int count) {
    int last_rank = 0;
    family f = {nullptr, nullptr};
    for (;;) {
        const tl_series* next = nullptr;
        const source* from = nullptr;
        for (int i = 0; i < count; i++)
            for (size_t k = 0; k < sources[i].layout->series->count; k++) {
                const tl_series& s = sources[i].layout->series->rows[k];
                if (s.rank > last_rank && (!next || s.rank < next->rank)) {
                    next = &s;
                    from = &sources[i];
                }
            }
        if (!next)
            return;
        last_rank = next->rank;
        if (!f.name || strcmp(f.name, next->family) != 0)
            f = {next->family, next->help};
        write_series(f, *next, *from->layout, from->record);
    }
}

} // namespace

TL_EXPORT const char* teralune_metrics(void) {
    if (!start_document())
        return nullptr;
    source sources[MODULE_COUNT];
    int count = 0;
    bool is_complete = true;
#define TL_READ(key, export, cost, scope, description, record, probe, layout)                           \
    if (is_complete && layout.series) {                                                                  \
        record* r = static_cast<record*>(malloc(sizeof(record)));                                        \
        if (r) {                                                                                         \
            if (layout.series->read)                                                                     \
                layout.series->read(r);                                                                  \
            else                                                                                         \
                probe(r);                                                                                \
            sources[count++] = {&layout, r};                                                             \
        }                                                                                                \
        is_complete = r != nullptr;                                                                      \
    }
    TERALUNE_MODULES(TL_READ)
#undef TL_READ
    if (is_complete)
        write_metrics(sources, count);
    for (int i = 0; i < count; i++)
        free(sources[i].record);
    if (!is_complete) {
        tl_clear_error();
        return nullptr;
    }
    return end_module("");
}
