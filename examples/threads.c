/* Several threads ask for facts at once. Each document belongs to the thread
 * that asked for it and stays valid until that thread's next call, so every
 * thread copies its documents before it asks again.
 *
 *   cc -std=c11 -Wall threads.c $(pkg-config --cflags --libs teralune) -pthread
 */
#define _POSIX_C_SOURCE 200809L
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <teralune.h>

typedef const char* (*module_fn)(void);

struct job {
    const char* name;
    module_fn modules[2];
    char* copies[2];
};

static void* gather(void* arg) {
    struct job* job = arg;
    for (int i = 0; i < 2; i++) {
        const char* doc = job->modules[i]();
        /* NULL only when memory for the document could not be had. */
        job->copies[i] = doc ? strdup(doc) : NULL;
    }
    return NULL;
}

int main(void) {
    struct job jobs[] = {
        {"identity", {teralune_os, teralune_kernel}, {NULL, NULL}},
        {"resources", {teralune_memory, teralune_swap}, {NULL, NULL}},
        {"storage", {teralune_disk, teralune_uptime}, {NULL, NULL}},
    };
    enum { JOBS = sizeof jobs / sizeof jobs[0] };
    pthread_t threads[JOBS];
    for (int t = 0; t < JOBS; t++) {
        if (pthread_create(&threads[t], NULL, gather, &jobs[t]) != 0) {
            fprintf(stderr, "cannot start a thread\n");
            return 1;
        }
    }
    int status = 0;
    for (int t = 0; t < JOBS; t++) {
        pthread_join(threads[t], NULL);
        for (int i = 0; i < 2; i++) {
            if (!jobs[t].copies[i]) {
                fprintf(stderr, "%s: out of memory\n", jobs[t].name);
                status = 1;
                continue;
            }
            printf("%s\n", jobs[t].copies[i]);
            free(jobs[t].copies[i]);
        }
    }
    printf("teralune %s\n", teralune_version());
    return status;
}
