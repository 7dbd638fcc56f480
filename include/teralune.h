/* teralune: facts about the machine as compact JSON text.
 *
 * Every document export gathers its facts afresh on the calling thread and
 * returns NUL-terminated JSON held in a buffer that belongs to that thread.
 * The text stays valid until the same thread calls any document export again;
 * other threads never touch it. Do not free or modify it. A document export
 * returns NULL only when memory for the document cannot be had.
 * teralune_get copies a document into the caller's own buffer instead.
 *
 * Any number of threads may call at the same time. The library starts no
 * thread of its own but for the public IP lookup in a process forked from a
 * threaded one (elsewhere its name resolution runs on a thread of the C
 * library's resolver), an ordinary call takes no lock, and there is no
 * set-up or shut-down call. */
#ifndef TERALUNE_H
#define TERALUNE_H

#if defined(__GNUC__)
#define TERALUNE_API __attribute__((visibility("default")))
#else
#define TERALUNE_API
#endif

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Static text, the library's version "MAJOR.MINOR.PATCH" ("1.2.0"), valid while
 * the library is loaded. */
TERALUNE_API const char* teralune_version(void);

/* The calling thread's last error message (the slot itself, never NULL).
 * Every document export empties it before returning, so it reads "" after
 * any completed call. */
TERALUNE_API const char* teralune_last_error(void);

/* Module documents, each {"<key>":{...}} or {"<key>":[...]}; valid until the
 * calling thread's next document export. */
TERALUNE_API const char* teralune_os(void);                  /* {"os":{...}} distribution, kernel, install date */
TERALUNE_API const char* teralune_kernel(void);              /* {"kernel":{...}} uname and codename */
TERALUNE_API const char* teralune_host(void);                /* {"host":{...}} hardware identity */
TERALUNE_API const char* teralune_uptime(void);              /* {"uptime":{...}} seconds since boot and text */
TERALUNE_API const char* teralune_boot_time(void);           /* {"boot_time":{...}} boot time stamp, UTC */
TERALUNE_API const char* teralune_packages(void);            /* {"packages":{...}} package managers and counts */
TERALUNE_API const char* teralune_shell(void);               /* {"shell":{...}} login shell from the environment */
TERALUNE_API const char* teralune_resolution(void);          /* {"resolution":{...}} connected displays' sizes */
TERALUNE_API const char* teralune_desktop_environment(void); /* {"de":{...}} desktop environment */
TERALUNE_API const char* teralune_window_manager(void);      /* {"wm":{...}} window manager */
TERALUNE_API const char* teralune_terminal(void);            /* {"terminal":{...}} terminal program */
TERALUNE_API const char* teralune_terminal_font(void);       /* {"terminal_font":{...}} (no source: unknown) */
TERALUNE_API const char* teralune_locale(void);              /* {"locale":{...}} locale name */
TERALUNE_API const char* teralune_user(void);                /* {"user":{...}} login and host name */
TERALUNE_API const char* teralune_process_count(void);       /* {"process_count":{...}} number of processes */
TERALUNE_API const char* teralune_sessions(void);            /* {"sessions":[...]} users logged in (login records) */

/* Counters a monitor differences between two calls; each is instant. */
TERALUNE_API const char* teralune_load_average(void);        /* {"load_average":{...}} the three load averages */
TERALUNE_API const char* teralune_cpu_times(void);           /* {"cpu_times":{...}} cumulative processor times */
TERALUNE_API const char* teralune_network_io(void);          /* {"network_io":[...]} each interface's traffic */
TERALUNE_API const char* teralune_disk_io(void);             /* {"disk_io":[...]} each block device's I/O */
TERALUNE_API const char* teralune_pressure(void);            /* {"pressure":{...}} pressure stall information */

/* Inside a container or a virtual machine; each is instant. */
TERALUNE_API const char* teralune_virtualization(void);      /* {"virtualization":{...}} kind of VM and container */
TERALUNE_API const char* teralune_cgroup(void);              /* {"cgroup":{...}} the calling process's limits */

TERALUNE_API const char* teralune_cpu(void);                 /* {"cpu":{...}} processor, topology, load; sleeps 200 ms */
TERALUNE_API const char* teralune_cpu_temp(void);            /* {"cpu_temp":{...}} processor temperature */
TERALUNE_API const char* teralune_sensors(void);             /* {"sensors":{...}} every temperature, fan, voltage, power */
TERALUNE_API const char* teralune_gpu(void);                 /* {"gpu":[...]} display adapters */
TERALUNE_API const char* teralune_memory(void);              /* {"memory":{...}} main memory */
TERALUNE_API const char* teralune_swap(void);                /* {"swap":{...}} swap space */
TERALUNE_API const char* teralune_battery(void);             /* {"battery":[...]} batteries */
TERALUNE_API const char* teralune_disk(void);                /* {"disk":[...]} mounted data file systems */
TERALUNE_API const char* teralune_network(void);             /* {"network":{...}} interfaces and local address */
TERALUNE_API const char* teralune_routes_dns(void);          /* {"routes_dns":{...}} default gateways, DNS servers */
TERALUNE_API const char* teralune_public_ip(void);           /* {"public_ip":{...}} one HTTP lookup; may block seconds */

/* Every module in one document; sleeps 200 ms and makes the public IP
 * lookup. Valid until the calling thread's next document export. */
TERALUNE_API const char* teralune_get_all(void);

/* The metrics of the machine in the Prometheus text exposition format
 * (0.0.4): sizes in bytes, ratios from 0 to 1, one gauge family per fact
 * with HELP and TYPE lines, unknown facts left out. Sleeps 200 ms to measure
 * the load; makes no network lookup. Valid until the calling thread's next
 * document export. */
TERALUNE_API const char* teralune_metrics(void);

/* The named module's document ("os", "memory", ...; "all" for the whole
 * report, "metrics" for the metrics text), the same text as the module's own
 * export, copied into the caller's buffer with a NUL, as snprintf does. It
 * returns the document's length without the NUL: a return of size or more
 * means the buffer was too small, and then only a NUL is written (nothing
 * with size 0 or a NULL buffer): call again with length + 1 bytes. A name
 * that is no module returns (size_t)-1 and sets the thread's error text to
 * "unknown module: NAME"; so does a document that memory cannot be had for
 * ("out of memory"). It costs what the module's export costs (it sleeps,
 * looks up, as that does).
 *
 * The text lives only in the caller's buffer: teralune_get keeps nothing a
 * caller must copy or hold on to, and leaves the text a document export
 * handed to the thread before as it was. Runtimes that move work between
 * threads (worker pools, goroutines, virtual threads) call this. */
TERALUNE_API size_t teralune_get(const char* module, char* buffer, size_t size);

/* Static text: the module names teralune_get takes ("all" and "metrics"
 * aside), comma-separated, in the order of the whole report
 * ("os,host,kernel,..."); valid while the library is loaded. */
TERALUNE_API const char* teralune_modules(void);

/* A constant ASCII-art logo for "linux", "windows", "quillmar" or any other
 * name (NULL included); valid while the library is loaded. Touches neither
 * the thread's document nor its error slot. */
TERALUNE_API const char* teralune_logo(const char* name);

#ifdef __cplusplus
}
#endif

#endif
