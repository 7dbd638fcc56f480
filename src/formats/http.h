// The HTTP/1.1 answer of a server, as a client reads it.
#ifndef TERALUNE_HTTP_H
#define TERALUNE_HTTP_H

#include <stddef.h>

#include "frame.h"

// "HTTP/1.1 404 Not Found": false only for a well-formed status line whose
// code is not 2xx; a text without a status line passes.
bool tl_http_status_ok(const char* text);
// Joins the data of a chunked body in place; its new length.
size_t tl_dechunk(char* body, size_t len);
// The body of an answer (NUL-terminated, changed in place): what follows
// the headers, joined where they say it is chunked; its length in
// *body_len.
char* tl_http_body(char* received, size_t* body_len);

#endif
