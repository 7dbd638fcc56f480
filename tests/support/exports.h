// Every document export of the library with its envelope key ("all" for the
// whole report, which has none).
#pragma once
#include "teralune.h"

struct Export {
    const char* key;
    const char* (*call)(void);
};

inline constexpr Export EVERY_EXPORT[] = {
    {"os", teralune_os},           {"kernel", teralune_kernel},
    {"host", teralune_host},       {"uptime", teralune_uptime},
    {"boot_time", teralune_boot_time}, {"packages", teralune_packages},
    {"shell", teralune_shell},     {"resolution", teralune_resolution},
    {"de", teralune_desktop_environment}, {"wm", teralune_window_manager},
    {"terminal", teralune_terminal}, {"terminal_font", teralune_terminal_font},
    {"locale", teralune_locale},   {"user", teralune_user},
    {"process_count", teralune_process_count}, {"cpu", teralune_cpu},
    {"cpu_temp", teralune_cpu_temp}, {"gpu", teralune_gpu},
    {"memory", teralune_memory},   {"swap", teralune_swap},
    {"battery", teralune_battery}, {"disk", teralune_disk},
    {"network", teralune_network}, {"public_ip", teralune_public_ip},
    {"all", teralune_get_all},
};
