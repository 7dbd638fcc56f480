// The calling thread's frame: its document block and its error slot, in one
// heap block that the library's only thread-local variable names. Every
// layer may name them; only the builder writes into the document.
#ifndef TERALUNE_THREAD_H
#define TERALUNE_THREAD_H

#include <stddef.h>
#include <stdint.h>

struct tl_json {
    char* data;        // heap block; NUL-terminated when handed out; null when none could be had
    uint64_t len;      // characters written, without the NUL
    uint64_t capacity; // size of the block
    bool is_damaged;   // a growth failed: a character was dropped
};

// The calling thread's state, in one heap block: its document, its error
// slot, and its place on the process-wide list of blocks.
struct tl_thread_state {
    tl_json document;
    // A document export handed the document's text to the caller, who may
    // still read it (teralune_get alone leaves it unset).
    bool is_handed_out;
    char error[256];
    tl_thread_state* prev;
    tl_thread_state* next;
};
// The document's block, which the frame owns and the builder writes into:
// tl_json_init gives it its first block (data null when none could be had),
// tl_json_reset empties it for a new text, tl_json_free gives it back.
void tl_json_init(tl_json* j);
void tl_json_reset(tl_json* j);
void tl_json_free(tl_json* j);

// The library's only thread-local variable; null before the thread's first
// call that could have memory.
extern __thread tl_thread_state* tl_thread;
// The thread's block, made at the thread's first call with its document as
// it stands; null when memory for it cannot be had.
tl_thread_state* tl_thread_made(void);
// The thread's document, emptied for a new text: its block is made at the
// thread's first call. Null when memory for it cannot be had.
tl_json* tl_thread_document(void);

#endif
