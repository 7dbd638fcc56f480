//! The C interface of libteralune (`teralune.h`). Every document export
//! returns NUL-terminated JSON held by the calling thread until its next
//! document export; `teralune_get` copies a document into the caller's
//! buffer instead. The safe crate `teralune` uses only the latter.
//! Each module export returns the module's document, `{"<key>":...}`, or
//! NULL when memory for it cannot be had.

use std::os::raw::c_char;

extern "C" {
    pub fn teralune_version() -> *const c_char;
    pub fn teralune_last_error() -> *const c_char;
    pub fn teralune_os() -> *const c_char;
    pub fn teralune_kernel() -> *const c_char;
    pub fn teralune_host() -> *const c_char;
    pub fn teralune_uptime() -> *const c_char;
    pub fn teralune_boot_time() -> *const c_char;
    pub fn teralune_packages() -> *const c_char;
    pub fn teralune_shell() -> *const c_char;
    pub fn teralune_resolution() -> *const c_char;
    pub fn teralune_desktop_environment() -> *const c_char;
    pub fn teralune_window_manager() -> *const c_char;
    pub fn teralune_terminal() -> *const c_char;
    pub fn teralune_terminal_font() -> *const c_char;
    pub fn teralune_locale() -> *const c_char;
    pub fn teralune_user() -> *const c_char;
    pub fn teralune_process_count() -> *const c_char;
    pub fn teralune_sessions() -> *const c_char;
    pub fn teralune_load_average() -> *const c_char;
    pub fn teralune_cpu_times() -> *const c_char;
    pub fn teralune_network_io() -> *const c_char;
    pub fn teralune_disk_io() -> *const c_char;
    pub fn teralune_pressure() -> *const c_char;
    pub fn teralune_virtualization() -> *const c_char;
    pub fn teralune_cgroup() -> *const c_char;
    pub fn teralune_cpu() -> *const c_char;
    pub fn teralune_cpu_temp() -> *const c_char;
    pub fn teralune_sensors() -> *const c_char;
    pub fn teralune_gpu() -> *const c_char;
    pub fn teralune_memory() -> *const c_char;
    pub fn teralune_swap() -> *const c_char;
    pub fn teralune_battery() -> *const c_char;
    pub fn teralune_disk() -> *const c_char;
    pub fn teralune_network() -> *const c_char;
    pub fn teralune_routes_dns() -> *const c_char;
    pub fn teralune_public_ip() -> *const c_char;
    pub fn teralune_get_all() -> *const c_char;
    pub fn teralune_metrics() -> *const c_char;
    /// Writes the named module's document ("all", "metrics" too) into
    /// `buffer` with a NUL and returns its length, as snprintf does: a
    /// return of `size` or more means the buffer was too small (only a NUL
    /// written). `usize::MAX` for a name that is no module, with the
    /// thread's error text set.
    pub fn teralune_get(module: *const c_char, buffer: *mut c_char, size: usize) -> usize;
    /// The module names, comma-separated, in the order of the whole report.
    pub fn teralune_modules() -> *const c_char;
    pub fn teralune_logo(name: *const c_char) -> *const c_char;
}
