/* The modules of the library, each named once, in the order of the whole
 * report. The exports, the whole report, the program's module table, the
 * benchmark and the tests are made from this list; the build writes it out
 * as modules.list for the scripts.
 *
 * M(key, export, cost, scope, description, record, probe, layout)
 *   key          the module's key in its document and the report, and its
 *                name on the program's command line
 *   export       the exported function that returns its document
 *   cost         INSTANT, SLEEPS (samples the load for 200 ms) or NETWORK
 *   scope        MACHINE (a fact of the machine) or SESSION (a fact of the
 *                calling process and its session: shell, terminal, user,
 *                locale, desktop), which fleet facts leave out unless asked
 *   description  one line for the program's --list
 *   record       the record its probe fills
 *   probe        the probe
 *   layout       how its value is written: the field table of the record
 *                (an object), or of each entry (a list)
 *
 * The program is C and takes only the first five; the last three name the
 * library's C++ parts. */
#ifndef TERALUNE_MODULES_H
#define TERALUNE_MODULES_H

#define TERALUNE_MODULES(M) \
    M(os, teralune_os, INSTANT, MACHINE, "distribution, kernel release, install date", \
      tl_os_info, tl_impl_os, os_layout) \
    M(host, teralune_host, INSTANT, MACHINE, "hardware maker, model, firmware, board", \
      tl_host_info, tl_impl_host, host_layout) \
    M(kernel, teralune_kernel, INSTANT, MACHINE, "kernel name, release, version, architecture", \
      tl_kernel_info, tl_impl_kernel, kernel_layout) \
    M(uptime, teralune_uptime, INSTANT, MACHINE, "time since boot", \
      tl_uptime_info, tl_impl_uptime, uptime_layout) \
    M(boot_time, teralune_boot_time, INSTANT, MACHINE, "boot time stamp (UTC)", \
      tl_uptime_info, tl_impl_uptime, boot_time_layout) \
    M(packages, teralune_packages, INSTANT, MACHINE, "package managers and package counts", \
      tl_packages_info, tl_impl_packages, packages_layout) \
    M(shell, teralune_shell, INSTANT, SESSION, "login shell", \
      tl_shell_info, tl_impl_shell, shell_layout) \
    M(resolution, teralune_resolution, INSTANT, MACHINE, "screen resolution", \
      tl_resolution_info, tl_impl_resolution, resolution_layout) \
    M(de, teralune_desktop_environment, INSTANT, SESSION, "desktop environment", \
      tl_desktop_info, tl_impl_de, desktop_layout) \
    M(wm, teralune_window_manager, INSTANT, SESSION, "window manager", \
      tl_desktop_info, tl_impl_wm, desktop_layout) \
    M(terminal, teralune_terminal, INSTANT, SESSION, "terminal program", \
      tl_terminal_info, tl_impl_terminal, terminal_layout) \
    M(terminal_font, teralune_terminal_font, INSTANT, SESSION, "terminal font", \
      tl_terminal_font_info, tl_impl_terminal_font, terminal_font_layout) \
    M(cpu, teralune_cpu, SLEEPS, MACHINE, "processor, topology, speeds and load", \
      tl_cpu_info, tl_impl_cpu, cpu_layout) \
    M(cpu_temp, teralune_cpu_temp, INSTANT, MACHINE, "processor temperature", \
      tl_cpu_temp_info, tl_impl_cpu_temp, cpu_temp_layout) \
    M(gpu, teralune_gpu, INSTANT, MACHINE, "display adapters", \
      tl_gpu_list, tl_impl_gpu, gpu_layout) \
    M(memory, teralune_memory, INSTANT, MACHINE, "main memory", \
      tl_memory_info, tl_impl_memory, memory_layout) \
    M(swap, teralune_swap, INSTANT, MACHINE, "swap space", \
      tl_swap_info, tl_impl_swap, swap_layout) \
    M(battery, teralune_battery, INSTANT, MACHINE, "batteries", \
      tl_battery_list, tl_impl_battery, battery_layout) \
    M(disk, teralune_disk, INSTANT, MACHINE, "mounted data file systems", \
      tl_disk_list, tl_impl_disk, disk_layout) \
    M(network, teralune_network, INSTANT, MACHINE, "network interfaces and the local address", \
      tl_net_info, tl_impl_network, network_layout) \
    M(public_ip, teralune_public_ip, NETWORK, MACHINE, "public address, country and city", \
      tl_public_ip_info, tl_impl_public_ip, public_ip_layout) \
    M(locale, teralune_locale, INSTANT, SESSION, "locale name", \
      tl_locale_info, tl_impl_locale, locale_layout) \
    M(user, teralune_user, INSTANT, SESSION, "user and host name", \
      tl_user_info, tl_impl_user, user_layout) \
    M(process_count, teralune_process_count, INSTANT, MACHINE, "number of processes", \
      tl_process_count_info, tl_impl_process_count, process_count_layout) \
    M(load_average, teralune_load_average, INSTANT, MACHINE, "load averages and scheduling entities", \
      tl_load_average_info, tl_impl_load_average, load_average_layout) \
    M(cpu_times, teralune_cpu_times, INSTANT, MACHINE, "cumulative processor times and scheduling counters", \
      tl_cpu_times_info, tl_impl_cpu_times, cpu_times_layout) \
    M(network_io, teralune_network_io, INSTANT, MACHINE, "traffic of each network interface", \
      tl_network_io_list, tl_impl_network_io, network_io_layout) \
    M(disk_io, teralune_disk_io, INSTANT, MACHINE, "I/O of each block device", \
      tl_disk_io_list, tl_impl_disk_io, disk_io_layout) \
    M(pressure, teralune_pressure, INSTANT, MACHINE, "pressure stall information", \
      tl_pressure_info, tl_impl_pressure, pressure_layout) \
    M(virtualization, teralune_virtualization, INSTANT, MACHINE, "kind of virtual machine and of container", \
      tl_virtualization_info, tl_impl_virtualization, virtualization_layout) \
    M(cgroup, teralune_cgroup, INSTANT, MACHINE, "what the calling process's control group lets it use", \
      tl_cgroup_info, tl_impl_cgroup, cgroup_layout) \
    M(routes_dns, teralune_routes_dns, INSTANT, MACHINE, "default gateways, name servers and search domains", \
      tl_routes_dns_info, tl_impl_routes_dns, routes_dns_layout) \
    M(sensors, teralune_sensors, INSTANT, MACHINE, "temperatures, fans, voltages and power of the hardware monitors", \
      tl_sensors_info, tl_impl_sensors, sensors_layout) \
    M(sessions, teralune_sessions, INSTANT, MACHINE, "users logged in", \
      tl_sessions_list, tl_impl_sessions, sessions_layout)

#endif
