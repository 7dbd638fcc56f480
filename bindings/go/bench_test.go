package teralune

import (
	"testing"

	"teralune.invalid/teralune/internal/cexport"
)

// Three modules: the C export (through cgo, the text read once), Raw (the
// text as a Go string) and the typed value.
func BenchmarkModules(b *testing.B) {
	typed := []func() (interface{}, error){wrap(Memory), wrap(OS), wrap(CPUTimes)}
	for i, name := range cexport.Modules {
		i, name := i, name
		b.Run(name+"/c_export", func(b *testing.B) {
			for n := 0; n < b.N; n++ {
				if cexport.Call(i) == 0 {
					b.Fatal("no document")
				}
			}
		})
		b.Run(name+"/raw", func(b *testing.B) {
			for n := 0; n < b.N; n++ {
				if _, err := Raw(name); err != nil {
					b.Fatal(err)
				}
			}
		})
		b.Run(name+"/typed", func(b *testing.B) {
			for n := 0; n < b.N; n++ {
				if _, err := typed[i](); err != nil {
					b.Fatal(err)
				}
			}
		})
	}
}
