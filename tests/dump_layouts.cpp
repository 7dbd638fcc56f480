// Prints the layout of every module of the registry as JSON, for the check
// that the field tables and the schema agree: for each module its kind
// (object or list) and its members in order, each with its kind, whether
// only the module's own document carries it, and the members of a nested
// table.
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
    }
    return "?";
}

void print_table(const tl_table& table) {
    printf("[");
    for (size_t i = 0; i < table.count; i++) {
        const tl_field& f = table.rows[i];
        printf("%s{\"key\":\"%s\",\"kind\":\"%s\",\"own_only\":%s,\"capacity\":%d", i ? "," : "", f.key,
               kind_name(f.kind), f.is_own_document_only ? "true" : "false", static_cast<int>(f.capacity));
        if (f.table) {
            printf(",\"members\":");
            print_table(*f.table);
        }
        printf("}");
    }
    printf("]");
}

} // namespace

int main() {
    printf("{");
    bool is_first = true;
#define TL_DUMP(key, export, cost, scope, description, record, probe, layout)                          \
    printf("%s\"%s\":{\"kind\":\"%s\",\"capacity\":%d,\"members\":", is_first ? "" : ",", #key, \
           layout.kind == tl_kind::ENTRIES  ? "list"                                              \
           : layout.kind == tl_kind::STREAM ? "stream"                                            \
                                            : "object",                                           \
           static_cast<int>(layout.capacity));                                                    \
    print_table(*layout.table);                                                                  \
    printf("}");                                                                                 \
    is_first = false;
    TERALUNE_MODULES(TL_DUMP)
    printf("}\n");
    return 0;
}
