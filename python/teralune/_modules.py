"""The library's modules: key and export, in the order of the whole report.
A test checks this list against the library's own registry."""
MODULES = (
    ("os", "teralune_os"),
    ("host", "teralune_host"),
    ("kernel", "teralune_kernel"),
    ("uptime", "teralune_uptime"),
    ("boot_time", "teralune_boot_time"),
    ("packages", "teralune_packages"),
    ("shell", "teralune_shell"),
    ("resolution", "teralune_resolution"),
    ("de", "teralune_desktop_environment"),
    ("wm", "teralune_window_manager"),
    ("terminal", "teralune_terminal"),
    ("terminal_font", "teralune_terminal_font"),
    ("cpu", "teralune_cpu"),
    ("cpu_temp", "teralune_cpu_temp"),
    ("gpu", "teralune_gpu"),
    ("memory", "teralune_memory"),
    ("swap", "teralune_swap"),
    ("battery", "teralune_battery"),
    ("disk", "teralune_disk"),
    ("network", "teralune_network"),
    ("public_ip", "teralune_public_ip"),
    ("locale", "teralune_locale"),
    ("user", "teralune_user"),
    ("process_count", "teralune_process_count"),
)

EXPORTS = dict(MODULES)
