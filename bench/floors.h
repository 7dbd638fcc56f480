// The floor of each export: the same kernel work done the minimal way. Each
// source the export reads is opened and read to its end once into a stack
// buffer; statvfs per accepted mount, one getifaddrs, one directory scan
// where a directory is scanned; where a whole directory is absent, the one
// failing look-up of it. Nothing is formatted.
#pragma once

void floor_os();
void floor_kernel();
void floor_host();
void floor_uptime();
void floor_packages();
void floor_environment();
void floor_user();
void floor_process_count();
void floor_cpu_reads();
void floor_cpu_temp();
void floor_gpu();
void floor_memory();
void floor_swap();
void floor_battery();
void floor_disk();
void floor_network();
