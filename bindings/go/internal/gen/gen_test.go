package main

import (
	"bytes"
	"os"
	"testing"
)

// The committed types_gen.go is what the generator makes from the
// library's catalogue now.
func TestGeneratedFileIsCurrent(t *testing.T) {
	catalogue, err := readCatalogue()
	if err == errNoCatalogue {
		t.Skip("SKIP: ", err)
	}
	if err != nil {
		t.Fatal(err)
	}
	fresh, err := generate(catalogue)
	if err != nil {
		t.Fatal(err)
	}
	committed, err := os.ReadFile("../../types_gen.go")
	if err != nil {
		t.Fatal(err)
	}
	if !bytes.Equal(fresh, committed) {
		t.Fatal("types_gen.go is not what the catalogue makes: run go generate in bindings/go with TERALUNE_CLI or TERALUNE_CATALOGUE set")
	}
}

// A catalogue member the generator has no Go type for stops it, rather
// than giving a struct that silently drops the member.
func TestUnknownShapesStopTheGenerator(t *testing.T) {
	words := []string{"up", "down"}
	cases := []struct {
		name string
		e    entry
		ok   bool
	}{
		{"a text", entry{Kind: "text"}, true},
		{"a text of words", entry{Kind: "text", Words: words}, true},
		{"a flag", entry{Kind: "flag"}, true},
		{"an object", entry{Kind: "object", Type: "thing", Members: []entry{{Name: "size", Kind: "count"}}}, true},
		{"an object without a type", entry{Kind: "object"}, false},
		{"an object with a member of no kind", entry{Kind: "object", Type: "other", Members: []entry{{Name: "x", Kind: "colour"}}}, false},
		{"a list without an entry", entry{Kind: "list"}, false},
		{"a kind of no Go type", entry{Kind: "colour"}, false},
	}
	for _, c := range cases {
		r := &reader{seen: map[string]bool{}}
		c.e.Name = "member"
		_, err := r.kind(c.e, "module")
		if (err == nil) != c.ok {
			t.Errorf("%s: error %v", c.name, err)
		}
	}
}

// Given neither a catalogue file nor a program, the generator says what
// it needs.
func TestNoCatalogueSaysWhatItNeeds(t *testing.T) {
	t.Setenv("TERALUNE_CATALOGUE", "")
	t.Setenv("TERALUNE_CLI", "")
	if _, err := readCatalogue(); err != errNoCatalogue {
		t.Fatalf("got %v, want %v", err, errNoCatalogue)
	}
}
