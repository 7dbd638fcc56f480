// Package teralune gives the facts of the teralune library (libteralune.so.1)
// as typed Go values: one function per module (Memory, Disk, CPU, ...),
// GetAll for the whole report and Raw for a module's exact JSON text.
//
// Values are the library's typed view: a member the library reports as
// "unknown" is a nil pointer (*string, *uint64, *float64, *bool), the 0/1
// flags are bool (IsUp, IsLoopback; PowerPlugged, which can be unknown, is
// a *bool), a documented "no value"
// (CPUTempInfo.Celsius of -1.0 without a sensor) is nil, and a cgroup limit
// is a *Limit, which says whether no limit is set ("max"). Members that are
// never unknown are plain values.
//
// Every call copies the document into memory the package owns within one
// call of teralune_get, so goroutines may call from any thread at once and
// no runtime.LockOSThread is needed. Locale is the calling process's own: a
// Go program never sets the C library's locale, so it is LANG without its
// encoding.
package teralune

//go:generate go run ./internal/gen -o types_gen.go

/*
#cgo pkg-config: teralune
#include <stdio.h>
#include <teralune.h>

// The document and, on failure, the thread's error text, in one call: a
// goroutine may move to another thread between two calls.
static size_t teralune_go_get(const char* module, char* buffer, size_t size, char* error, size_t error_size) {
	size_t n = teralune_get(module, buffer, size);
	if (n == (size_t)-1)
		snprintf(error, error_size, "%s", teralune_last_error());
	return n;
}
*/
import "C"

import (
	"context"
	"fmt"
	"strings"
	"sync"
	"unsafe"
)

// Error is an error the library reported ("unknown module: NAME", "out of
// memory").
type Error struct {
	Module  string
	Message string
}

func (e *Error) Error() string { return "teralune: " + e.Message }

var buffers = sync.Pool{New: func() interface{} { b := make([]byte, 4096); return &b }}

// get calls f with the named module's document, which is valid only during
// the call.
func get(module string, f func(doc []byte) error) error {
	if strings.IndexByte(module, 0) >= 0 {
		return &Error{Module: module, Message: "unknown module: " + module}
	}
	name := make([]byte, len(module)+1)
	copy(name, module)
	p := buffers.Get().(*[]byte)
	defer buffers.Put(p)
	var message [256]byte
	for {
		buf := *p
		n := C.teralune_go_get((*C.char)(unsafe.Pointer(&name[0])), (*C.char)(unsafe.Pointer(&buf[0])),
			C.size_t(len(buf)), (*C.char)(unsafe.Pointer(&message[0])), C.size_t(len(message)))
		if n == ^C.size_t(0) {
			return &Error{Module: module, Message: C.GoString((*C.char)(unsafe.Pointer(&message[0])))}
		}
		if uint64(n) < uint64(len(buf)) {
			return f(buf[:n])
		}
		// Too small: grow and ask again (a counter's document may have
		// grown again in between).
		*p = make([]byte, int(n)+int(n)/4+1)
	}
}

// Raw returns a module's exact document text, {"<module>":...} ("all" for
// the whole report, "metrics" for the metrics text).
func Raw(module string) (string, error) {
	var s string
	err := get(module, func(doc []byte) error { s = string(doc); return nil })
	return s, err
}

// value reads a module's value from its document {"<module>":...}.
func value[T any](module string, read func(*decoder) T) (T, error) {
	var v T
	err := get(module, func(doc []byte) error {
		d := decoder{doc: doc}
		found := false
		d.object(func(key []byte) {
			if string(key) == module && !found {
				v, found = read(&d), true
			} else {
				d.skip()
			}
		})
		if d.err == nil && !found {
			d.err = fmt.Errorf("not a document of that module")
		}
		if d.err != nil {
			return fmt.Errorf("teralune: %s: %w", module, d.err)
		}
		return nil
	})
	return v, err
}

// decodeObject reads an object of a generated type.
func decodeObject[T any, P interface {
	*T
	decode(*decoder)
}](d *decoder) T {
	var v T
	P(&v).decode(d)
	return v
}

// GetAll returns the whole report. It samples the load for 200 ms and looks
// up the public address (up to 8 s; TERALUNE_GEOIP_HOST= switches it off).
func GetAll() (Report, error) {
	var r Report
	err := get("all", func(doc []byte) error {
		d := decoder{doc: doc}
		r = decodeObject[Report](&d)
		if d.err != nil {
			return fmt.Errorf("teralune: all: %w", d.err)
		}
		return nil
	})
	return r, err
}

type result[T any] struct {
	v   T
	err error
}

// withContext runs get on a goroutine of its own and returns at once when
// ctx is done.
func withContext[T any](ctx context.Context, get func() (T, error)) (T, error) {
	var zero T
	if err := ctx.Err(); err != nil {
		return zero, err
	}
	done := make(chan result[T], 1)
	go func() {
		v, err := get()
		done <- result[T]{v, err}
	}()
	select {
	case r := <-done:
		return r.v, r.err
	case <-ctx.Done():
		return zero, ctx.Err()
	}
}

// Version returns the library's version, "MAJOR.MINOR.PATCH".
func Version() string { return C.GoString(C.teralune_version()) }

// Modules returns the library's module names, in the order of the whole
// report.
func Modules() []string { return strings.Split(C.GoString(C.teralune_modules()), ",") }

// Logo returns the ASCII-art logo for "linux", "windows", "quillmar" or any
// other name (a generic one).
func Logo(name string) string {
	cname := make([]byte, len(name)+1)
	copy(cname, name)
	return C.GoString(C.teralune_logo((*C.char)(unsafe.Pointer(&cname[0]))))
}
