// Prints the registry and the layout of every module as JSON, the source of
// everything the build makes from the field tables (the catalogue, the
// schema, the Python types, the typed view's table): for each module its
// registry line (export, cost, scope, description), its kind (object, list
// or stream) and its members in order, each with its kind, whether only the
// module's own document carries it, its capacity, unit and typed-view fact,
// and the members of a nested table.
#include <stdio.h>

#include "document.h"

namespace {

const char* kind_name(tl_kind kind) {
    switch (kind) {
    case tl_kind::TEXT: return "text";
    case tl_kind::OPTIONAL_TEXT: return "optional_text";
    case tl_kind::INT_OR_UNKNOWN: return "int_or_unknown";
    case tl_kind::INT: return "int";
    case tl_kind::DOUBLE_OR_UNKNOWN: return "double_or_unknown";
    case tl_kind::DOUBLE: return "double";
    case tl_kind::INT32: return "int32";
    case tl_kind::DOUBLE_LIST: return "double_list";
    case tl_kind::OBJECT: return "object";
    case tl_kind::ENTRIES: return "entries";
    case tl_kind::CENTI_OR_UNKNOWN: return "centi_or_unknown";
    case tl_kind::UINT_OR_UNKNOWN: return "uint_or_unknown";
    case tl_kind::CENTI_COUNT_OR_UNKNOWN: return "centi_count_or_unknown";
    case tl_kind::LIMIT_OR_UNKNOWN: return "limit_or_unknown";
    case tl_kind::CENTI_LIMIT_OR_UNKNOWN: return "centi_limit_or_unknown";
    case tl_kind::STREAM: return "stream";
    case tl_kind::WORDS: return "words";
    }
    return "?";
}

// Texts of the tables and the registry need no escaping but a quote or a
// backslash, which they do not hold; written as they stand otherwise.
void print_text(const char* s) {
    putchar('"');
    for (; *s; s++) {
        if (*s == '"' || *s == '\\')
            putchar('\\');
        putchar(*s);
    }
    putchar('"');
}

// Each table's number, in the order they are first met: a table that two
// places share (the pressure of the machine and of a group) has one.
int table_number(const tl_table* table) {
    static const tl_table* seen[256];
    static int count;
    for (int i = 0; i < count; i++)
        if (seen[i] == table)
            return i;
    seen[count] = table;
    return count++;
}

void print_table(const tl_table& table) {
    printf("[");
    for (size_t i = 0; i < table.count; i++) {
        const tl_field& f = table.rows[i];
        printf("%s{\"key\":\"%s\",\"kind\":\"%s\",\"own_only\":%s,\"capacity\":%d", i ? "," : "", f.key,
               kind_name(f.kind), f.is_own_document_only ? "true" : "false", static_cast<int>(f.capacity));
        if (f.unit) {
            printf(",\"unit\":");
            print_text(f.unit);
        }
        if (f.typed == tl_typed::FLAG)
            printf(",\"flag\":true");
        if (f.typed == tl_typed::SENTINEL)
            printf(",\"sentinel\":%.17g", f.sentinel);
        if (f.table) {
            printf(",\"table\":%d,\"members\":", table_number(f.table));
            print_table(*f.table);
        }
        printf("}");
    }
    printf("]");
}

// The key of the table's member at offset, or null for a member that no
// document writes (a series may read one).
const char* member_at(const tl_table& table, size_t offset) {
    for (size_t i = 0; i < table.count; i++)
        if (table.rows[i].offset == offset && table.rows[i].kind != tl_kind::OBJECT)
            return table.rows[i].key;
    return nullptr;
}

void print_member(const tl_table& table, size_t offset) {
    const char* key = member_at(table, offset);
    if (key)
        print_text(key);
    else
        printf("null");
}

// A layout's metric series: family, help, kind and the members each reads.
void print_series(const tl_layout& layout) {
    static const char* const kinds[] = {"info", "count", "hundredths", "counts_by_name"};
    printf(",\"series\":[");
    for (size_t i = 0; layout.series && i < layout.series->count; i++) {
        const tl_series& s = layout.series->rows[i];
        printf("%s{\"rank\":%d,\"family\":\"%s\",\"help\":", i ? "," : "", s.rank, s.family);
        if (s.help)
            print_text(s.help);
        else
            printf("null");
        printf(",\"kind\":\"%s\"", kinds[static_cast<int>(s.kind)]);
        if (s.kind == tl_series_kind::INFO) {
            printf(",\"labels\":[");
            bool is_first = true;
            if (s.index_label) {
                printf("{\"label\":\"%s\",\"member\":null}", s.index_label);
                is_first = false;
            }
            for (const tl_series_label& l : s.labels) {
                if (!l.name)
                    continue;
                printf("%s{\"label\":\"%s\",\"member\":", is_first ? "" : ",", l.name);
                print_member(*layout.table, l.offset);
                printf("}");
                is_first = false;
            }
            printf("]");
        } else {
            printf(",\"member\":");
            print_member(*layout.table, s.offset);
            if (s.name_label)
                printf(",\"labels\":[{\"label\":\"%s\",\"member\":null}]", s.name_label);
        }
        printf("}");
    }
    printf("]");
}

} // namespace

int main() {
    printf("{");
    bool is_first = true;
#define TL_DUMP(key, export, cost, scope, description, record, probe, layout)                               \
    printf("%s\"%s\":{\"export\":\"%s\",\"cost\":\"%s\",\"scope\":\"%s\",\"description\":", is_first ? "" : ",", \
           #key, #export, #cost, #scope);                                                                     \
    print_text(description);                                                                                  \
    printf(",\"kind\":\"%s\",\"capacity\":%d,\"table\":%d,\"members\":",                                     \
           layout.kind == tl_kind::ENTRIES  ? "list"                                                          \
           : layout.kind == tl_kind::STREAM ? "stream"                                                        \
                                            : "object",                                                       \
           static_cast<int>(layout.capacity), table_number(layout.table));                                    \
    print_table(*layout.table);                                                                               \
    print_series(layout);                                                                                     \
    printf("}");                                                                                              \
    is_first = false;
    TERALUNE_MODULES(TL_DUMP)
    printf("}\n");
    return 0;
}
