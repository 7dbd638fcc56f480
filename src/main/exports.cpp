// The exported surface: the per-thread document, the module envelope, and one
// export per module (probe into a local record, field table, close).
#include "teralune.h"
#include "document.h"

#include <pthread.h>
#include <stdlib.h>

__thread tl_json tl_j;

namespace {

// A host that runs many short-lived threads must get each thread's block
// back when the thread ends. The key is made once, when the library is
// loaded, so that a call never has to allocate to arrange that: a thread
// whose first call finds no memory gets a null document, and the process
// goes on.
pthread_key_t release_key;
bool has_release_key;

void release_document(void* document) {
    tl_json_free(static_cast<tl_json*>(document));
}

__attribute__((constructor)) void make_release_key() {
    has_release_key = pthread_key_create(&release_key, release_document) == 0;
}

__attribute__((destructor)) void delete_release_key() {
    if (has_release_key)
        pthread_key_delete(release_key);
}

} // namespace

void start_document() {
    tl_json_reset(&tl_j);
    // The thread's first block arms the key; setting a value of one of the
    // first keys of a process allocates nothing.
    if (tl_j.data && has_release_key && !pthread_getspecific(release_key))
        pthread_setspecific(release_key, &tl_j);
}

namespace {

void open_envelope(const char* name, const char* opening) {
    start_document();
    tl_json_raw(&tl_j, "{");
    tl_json_key(&tl_j, name);
    tl_json_raw(&tl_j, opening);
}

template <typename Record>
const char* object_module(const char* name, void (*probe)(Record*), const tl_table& fields) {
    Record record;
    begin_module(name);
    probe(&record);
    write_fields(fields, &record, OWN_DOCUMENT);
    return end_module("}}");
}

// A list record (up to 19 KB for the disks) lives on the heap for the call,
// so that a thread with a small stack can call; without that memory there
// is no document.
template <typename List>
const char* list_module(const char* name, void (*probe)(List*), const tl_table& entry_fields) {
    List* list = static_cast<List*>(malloc(sizeof(List)));
    if (!list) {
        start_document();
        tl_clear_error();
        return nullptr;
    }
    begin_module_arr(name);
    probe(list);
    write_entries(entry_fields, list->entries, sizeof list->entries[0], list->count);
    free(list);
    return end_module("]}");
}

} // namespace

void begin_module(const char* name) { open_envelope(name, "{"); }
void begin_module_arr(const char* name) { open_envelope(name, "["); }

const char* end_module(const char* close) {
    tl_json_raw(&tl_j, close);
    tl_clear_error();
    return tl_json_get(&tl_j);
}

TL_EXPORT const char* teralune_version(void) { return "1.0.0"; }
TL_EXPORT const char* teralune_last_error(void) { return tl_get_error(); }

TL_EXPORT const char* teralune_os(void) { return object_module("os", tl_impl_os, os_fields); }
TL_EXPORT const char* teralune_kernel(void) { return object_module("kernel", tl_impl_kernel, kernel_fields); }
TL_EXPORT const char* teralune_host(void) { return object_module("host", tl_impl_host, host_fields); }
TL_EXPORT const char* teralune_uptime(void) { return object_module("uptime", tl_impl_uptime, uptime_fields); }
TL_EXPORT const char* teralune_boot_time(void) {
    return object_module("boot_time", tl_impl_uptime, boot_time_fields);
}
TL_EXPORT const char* teralune_packages(void) {
    return object_module("packages", tl_impl_packages, packages_fields);
}
TL_EXPORT const char* teralune_shell(void) { return object_module("shell", tl_impl_shell, shell_fields); }
TL_EXPORT const char* teralune_resolution(void) {
    return object_module("resolution", tl_impl_resolution, resolution_fields);
}
TL_EXPORT const char* teralune_desktop_environment(void) {
    return object_module("de", tl_impl_de, desktop_fields);
}
TL_EXPORT const char* teralune_window_manager(void) {
    return object_module("wm", tl_impl_wm, desktop_fields);
}
TL_EXPORT const char* teralune_terminal(void) {
    return object_module("terminal", tl_impl_terminal, terminal_fields);
}
TL_EXPORT const char* teralune_terminal_font(void) {
    return object_module("terminal_font", tl_impl_terminal_font, terminal_font_fields);
}
TL_EXPORT const char* teralune_locale(void) { return object_module("locale", tl_impl_locale, locale_fields); }
TL_EXPORT const char* teralune_user(void) { return object_module("user", tl_impl_user, user_fields); }
TL_EXPORT const char* teralune_process_count(void) {
    return object_module("process_count", tl_impl_process_count, process_count_fields);
}

TL_EXPORT const char* teralune_cpu(void) {
    tl_cpu_info cpu;
    begin_module("cpu");
    tl_impl_cpu(&cpu);
    write_cpu(&cpu, OWN_DOCUMENT);
    return end_module("}}");
}
TL_EXPORT const char* teralune_cpu_temp(void) {
    return object_module("cpu_temp", tl_impl_cpu_temp, cpu_temp_fields);
}
TL_EXPORT const char* teralune_memory(void) { return object_module("memory", tl_impl_memory, memory_fields); }
TL_EXPORT const char* teralune_swap(void) { return object_module("swap", tl_impl_swap, swap_fields); }
TL_EXPORT const char* teralune_gpu(void) { return list_module("gpu", tl_impl_gpu, gpu_entry_fields); }
TL_EXPORT const char* teralune_battery(void) {
    return list_module("battery", tl_impl_battery, battery_entry_fields);
}
TL_EXPORT const char* teralune_disk(void) { return list_module("disk", tl_impl_disk, disk_entry_fields); }
TL_EXPORT const char* teralune_network(void) {
    tl_net_info net;
    begin_module("network");
    tl_impl_network(&net);
    write_network(&net);
    return end_module("}}");
}
TL_EXPORT const char* teralune_public_ip(void) {
    tl_public_ip_info info;
    begin_module("public_ip");
    tl_impl_public_ip(&info);
    write_public_ip(&info, OWN_DOCUMENT);
    return end_module("}}");
}
