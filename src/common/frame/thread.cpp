// The calling thread's state: its document and its error slot, in one heap
// block that the library's only thread-local variable, a pointer, names. A
// library loaded with dlopen then takes eight bytes of the loader's static
// TLS. Every block is also on a process-wide list, so that unloading the
// library frees the blocks of threads that are still running; the list's
// lock is taken only when a thread makes or gives back its block, never by
// an ordinary call.
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "frame.h"
#include "thread.h"

__thread tl_thread_state* tl_thread;

namespace {

constexpr uint64_t FIRST_BLOCK_SIZE = 65536;

pthread_mutex_t list_lock = PTHREAD_MUTEX_INITIALIZER;
tl_thread_state* first_state;

// The key that gives a thread's block back when the thread ends. It is made
// once, when the library is loaded, so that a call never has to allocate to
// arrange that; setting a value of one of a process's first keys allocates
// nothing either.
pthread_key_t release_key;
bool has_release_key;

void unlink_state(tl_thread_state* s) {
    if (s->prev)
        s->prev->next = s->next;
    else
        first_state = s->next;
    if (s->next)
        s->next->prev = s->prev;
}

void free_state(tl_thread_state* s) {
    tl_json_free(&s->document);
    free(s);
}

void release_state(void* state) {
    tl_thread_state* s = static_cast<tl_thread_state*>(state);
    pthread_mutex_lock(&list_lock);
    unlink_state(s);
    pthread_mutex_unlock(&list_lock);
    if (tl_thread == s)
        tl_thread = nullptr;
    free_state(s);
}

// A fork copies the list's lock as it stands: held across the fork, it is
// free in the child, whose first call would otherwise wait for a thread
// that the child does not have.
void lock_list() { pthread_mutex_lock(&list_lock); }
void unlock_list() { pthread_mutex_unlock(&list_lock); }

__attribute__((constructor)) void make_release_key() {
    has_release_key = pthread_key_create(&release_key, release_state) == 0;
    pthread_atfork(lock_list, unlock_list, unlock_list);
}

// dlclose: no thread is inside a call. The key goes first, so that no
// thread that ends later runs code of an unloaded library; then every block.
__attribute__((destructor)) void release_every_state() {
    if (has_release_key)
        pthread_key_delete(release_key);
    has_release_key = false;
    pthread_mutex_lock(&list_lock);
    while (tl_thread_state* s = first_state) {
        unlink_state(s);
        free_state(s);
    }
    pthread_mutex_unlock(&list_lock);
    tl_thread = nullptr;
}

} // namespace

void tl_json_init(tl_json* j) {
    j->data = static_cast<char*>(malloc(FIRST_BLOCK_SIZE));
    j->len = 0;
    j->is_damaged = false;
    j->capacity = j->data ? FIRST_BLOCK_SIZE : 0;
    if (j->data)
        j->data[0] = '\0';
}

// A first-size block is emptied and kept: a thread that calls in a loop
// then costs no allocation per document. A grown block goes back, so that a
// thread holds 64 KiB between calls.
void tl_json_reset(tl_json* j) {
    if (j->data && j->capacity == FIRST_BLOCK_SIZE) {
        j->len = 0;
        j->data[0] = '\0';
        j->is_damaged = false;
        return;
    }
    free(j->data);
    tl_json_init(j);
}

void tl_json_free(tl_json* j) {
    free(j->data);
    j->data = nullptr;
    j->len = 0;
    j->capacity = 0;
    j->is_damaged = false;
}

tl_thread_state* tl_thread_made(void) {
    tl_thread_state* s = tl_thread;
    if (!s) {
        s = static_cast<tl_thread_state*>(calloc(1, sizeof *s));
        if (!s)
            return nullptr;
        tl_json_init(&s->document);
        if (!s->document.data) {
            free(s);
            return nullptr;
        }
        pthread_mutex_lock(&list_lock);
        s->next = first_state;
        if (first_state)
            first_state->prev = s;
        first_state = s;
        pthread_mutex_unlock(&list_lock);
        if (has_release_key)
            pthread_setspecific(release_key, s);
        tl_thread = s;
    }
    return s;
}

tl_json* tl_thread_document(void) {
    tl_thread_state* s = tl_thread_made();
    if (!s)
        return nullptr;
    tl_json_reset(&s->document);
    return s->document.data ? &s->document : nullptr;
}

// The error slot lives in the thread's block: a thread without one (no call
// yet, or none that could have memory) has an empty message, and nothing
// that would write one runs without a block.
void tl_set_error(const char* fmt, ...) {
    if (!tl_thread)
        return;
    va_list args;
    va_start(args, fmt);
    vsnprintf(tl_thread->error, sizeof tl_thread->error, fmt, args);
    va_end(args);
}

const char* tl_get_error(void) { return tl_thread ? tl_thread->error : ""; }

void tl_clear_error(void) {
    if (tl_thread)
        tl_thread->error[0] = '\0';
}
