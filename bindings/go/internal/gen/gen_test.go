package main

import (
	"bytes"
	"os"
	"testing"
)

// The committed types_gen.go is what the generator makes from the source
// tree's schema and table now.
func TestGeneratedFileIsCurrent(t *testing.T) {
	fresh, err := generate("../../../..")
	if err != nil {
		t.Fatal(err)
	}
	committed, err := os.ReadFile("../../types_gen.go")
	if err != nil {
		t.Fatal(err)
	}
	if !bytes.Equal(fresh, committed) {
		t.Fatal("types_gen.go is not what the schema and typed.json make: run go generate in bindings/go")
	}
}

// A schema member the generator has no Go type for stops it, rather than
// giving a struct that silently drops the member.
func TestUnknownSchemaShapesStopTheGenerator(t *testing.T) {
	r := &reader{flags: map[string]bool{"is_up": true}, limits: map[string]bool{}, sentinels: map[string]float64{}, seen: map[string]bool{}}
	cases := []struct {
		name string
		node map[string]interface{}
		ok   bool
	}{
		{"a text", map[string]interface{}{"type": "string"}, true},
		{"a flag", map[string]interface{}{"enum": []interface{}{0.0, 1.0}}, true},
		{"an object without a name", map[string]interface{}{"type": "object"}, false},
		{"numbers that are no flag", map[string]interface{}{"enum": []interface{}{2.0, 3.0}}, false},
		{"a max that is no limit", map[string]interface{}{"oneOf": []interface{}{
			map[string]interface{}{"type": "integer"}, map[string]interface{}{"const": "max"}}}, false},
	}
	for _, c := range cases {
		key := "member"
		if c.name == "a flag" {
			key = "is_up"
		}
		_, err := r.kind(c.node, "module", key)
		if (err == nil) != c.ok {
			t.Errorf("%s: error %v", c.name, err)
		}
	}
}
