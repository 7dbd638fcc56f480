/* The modules of the library, each named once, in the order of the whole
 * report. The exports, the whole report, the program's module table, the
 * benchmark and the tests are made from this list; the build writes it out
 * as modules.list for the scripts.
 *
 * M(key, export, cost, description, record, probe, layout)
 *   key          the module's key in its document and the report, and its
 *                name on the program's command line
 *   export       the exported function that returns its document
 *   cost         INSTANT, SLEEPS (samples the load for 200 ms) or NETWORK
 *   description  one line for the program's --list
 *   record       the record its probe fills
 *   probe        the probe
 *   layout       how its value is written: the field table of the record
 *                (an object), or of each entry (a list)
 *
 * The program is C and takes only the first four; the last three name the
 * library's C++ parts. */
#ifndef TERALUNE_MODULES_H
#define TERALUNE_MODULES_H

#define TERALUNE_MODULES(M) \
    M(os, teralune_os, INSTANT, "distribution, kernel release, install date", \
      tl_os_info, tl_impl_os, os_layout) \
    M(host, teralune_host, INSTANT, "hardware maker, model, firmware, board", \
      tl_host_info, tl_impl_host, host_layout) \
    M(kernel, teralune_kernel, INSTANT, "kernel name, release, version, architecture", \
      tl_kernel_info, tl_impl_kernel, kernel_layout) \
    M(uptime, teralune_uptime, INSTANT, "time since boot", \
      tl_uptime_info, tl_impl_uptime, uptime_layout) \
    M(boot_time, teralune_boot_time, INSTANT, "boot time stamp (UTC)", \
      tl_uptime_info, tl_impl_uptime, boot_time_layout) \
    M(packages, teralune_packages, INSTANT, "package managers and package counts", \
      tl_packages_info, tl_impl_packages, packages_layout) \
    M(shell, teralune_shell, INSTANT, "login shell", \
      tl_shell_info, tl_impl_shell, shell_layout) \
    M(resolution, teralune_resolution, INSTANT, "screen resolution", \
      tl_resolution_info, tl_impl_resolution, resolution_layout) \
    M(de, teralune_desktop_environment, INSTANT, "desktop environment", \
      tl_desktop_info, tl_impl_de, desktop_layout) \
    M(wm, teralune_window_manager, INSTANT, "window manager", \
      tl_desktop_info, tl_impl_wm, desktop_layout) \
    M(terminal, teralune_terminal, INSTANT, "terminal program", \
      tl_terminal_info, tl_impl_terminal, terminal_layout) \
    M(terminal_font, teralune_terminal_font, INSTANT, "terminal font", \
      tl_terminal_font_info, tl_impl_terminal_font, terminal_font_layout) \
    M(cpu, teralune_cpu, SLEEPS, "processor, topology, speeds and load", \
      tl_cpu_info, tl_impl_cpu, cpu_layout) \
    M(cpu_temp, teralune_cpu_temp, INSTANT, "processor temperature", \
      tl_cpu_temp_info, tl_impl_cpu_temp, cpu_temp_layout) \
    M(gpu, teralune_gpu, INSTANT, "display adapters", \
      tl_gpu_list, tl_impl_gpu, gpu_layout) \
    M(memory, teralune_memory, INSTANT, "main memory", \
      tl_memory_info, tl_impl_memory, memory_layout) \
    M(swap, teralune_swap, INSTANT, "swap space", \
      tl_swap_info, tl_impl_swap, swap_layout) \
    M(battery, teralune_battery, INSTANT, "batteries", \
      tl_battery_list, tl_impl_battery, battery_layout) \
    M(disk, teralune_disk, INSTANT, "mounted data file systems", \
      tl_disk_list, tl_impl_disk, disk_layout) \
    M(network, teralune_network, INSTANT, "network interfaces and the local address", \
      tl_net_info, tl_impl_network, network_layout) \
    M(public_ip, teralune_public_ip, NETWORK, "public address, country and city", \
      tl_public_ip_info, tl_impl_public_ip, public_ip_layout) \
    M(locale, teralune_locale, INSTANT, "locale name", \
      tl_locale_info, tl_impl_locale, locale_layout) \
    M(user, teralune_user, INSTANT, "user and host name", \
      tl_user_info, tl_impl_user, user_layout) \
    M(process_count, teralune_process_count, INSTANT, "number of processes", \
      tl_process_count_info, tl_impl_process_count, process_count_layout)

#endif
