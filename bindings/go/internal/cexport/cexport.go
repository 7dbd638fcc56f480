// Package cexport calls the library's module exports directly, for the
// benchmark that sets the package's cost beside theirs.
package cexport

/*
#cgo pkg-config: teralune
#include <string.h>
#include <teralune.h>

// The export and a read of its whole text, as a caller that copies it does.
static size_t call(int which) {
	const char* doc = which == 0 ? teralune_memory() : which == 1 ? teralune_os() : teralune_cpu_times();
	return doc ? strlen(doc) : 0;
}
*/
import "C"

// Modules are the names Call takes, in its order.
var Modules = []string{"memory", "os", "cpu_times"}

// Call calls the export of Modules[which] and returns its document's length.
func Call(which int) int { return int(C.call(C.int(which))) }
