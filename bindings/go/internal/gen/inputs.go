package main

// The one place that reads what the bindings are made from: the library's
// catalogue of modules and members (teralune --catalogue, doc/catalogue.md),
// which gives their structure and the typed view (which members become
// null, true or false). Everything else in the generator works on the model
// built here.

import (
	"encoding/json"
	"errors"
	"fmt"
	"os"
	"os/exec"
)

// Kinds of member, as the typed view gives them.
const (
	kindText    = "text"    // a string; "unknown" is null
	kindEnum    = "enum"    // one of fixed strings; null when "unknown" is one of them
	kindCount   = "count"   // a whole number of 0 or more
	kindInteger = "integer" // a whole number that may be negative
	kindNumber  = "number"  // a number with decimals
	kindFlag    = "flag"    // 0 or 1 in the document, false or true in the typed view
	kindLimit   = "limit"   // a number, or "max" where no limit is set
	kindObject  = "object"  // a named object type
	kindArray   = "array"   // a list of Elem
)

type kind struct {
	Kind     string
	Nullable bool   // the member may be unknown
	Decimal  bool   // a limit or count with decimals
	Object   string // kindObject: the object type's name
	Elem     *kind  // kindArray
	// A number whose value Sentinel means no value.
	Sentinel *float64
}

type member struct {
	Key      string
	Kind     kind
	Required bool
	Doc      string
}

type object struct {
	Name    string // the catalogue's type name, e.g. "gpu_entry"
	Doc     string
	Members []member
}

type module struct {
	Name  string
	Value kind // an object or an array of objects
	Doc   string
}

type model struct {
	Objects  []object // in the order first met from the modules
	Modules  []module // in the order of the whole report
	Sections []member // the whole report's sections, the logo aside
}

// A member (or a list's entry) as the catalogue writes it.
type entry struct {
	Name            string   `json:"name"`
	Kind            string   `json:"kind"`
	Decimals        int      `json:"decimals"`
	Unknown         bool     `json:"unknown"`
	Optional        bool     `json:"optional"`
	OwnDocumentOnly bool     `json:"own_document_only"`
	NullWhen        *float64 `json:"null_when"`
	Words           []string `json:"words"`
	Meaning         string   `json:"meaning"`
	Type            string   `json:"type"`
	About           string   `json:"about"`
	Members         []entry  `json:"members"`
	Entry           *entry   `json:"entry"`
}

type catalogueModule struct {
	Name        string  `json:"name"`
	Value       string  `json:"value"`
	Type        string  `json:"type"`
	About       string  `json:"about"`
	ReportType  string  `json:"report_type"`
	ReportAbout string  `json:"report_about"`
	Members     []entry `json:"members"`
	Entry       *entry  `json:"entry"`
}

type catalogue struct {
	Format  int               `json:"format"`
	Modules []catalogueModule `json:"modules"`
}

// errNoCatalogue says what the generator needs when it is given nothing.
var errNoCatalogue = errors.New("no catalogue: set TERALUNE_CATALOGUE to a catalogue.json " +
	"(the build writes build/catalogue.json; installs ship share/teralune/catalogue.json) " +
	"or TERALUNE_CLI to a teralune program (its --catalogue is read)")

// readCatalogue reads the file TERALUNE_CATALOGUE names, else what the
// program TERALUNE_CLI names prints with --catalogue.
func readCatalogue() ([]byte, error) {
	if path := os.Getenv("TERALUNE_CATALOGUE"); path != "" {
		return os.ReadFile(path)
	}
	cli := os.Getenv("TERALUNE_CLI")
	if cli == "" {
		return nil, errNoCatalogue
	}
	out, err := exec.Command(cli, "--catalogue").Output()
	if err != nil {
		return nil, fmt.Errorf("%s --catalogue: %w", cli, err)
	}
	return out, nil
}

// load builds the model from a catalogue's text.
func load(text []byte) (*model, error) {
	var c catalogue
	if err := json.Unmarshal(text, &c); err != nil {
		return nil, fmt.Errorf("the catalogue: %w", err)
	}
	if c.Format != 1 {
		return nil, fmt.Errorf("the catalogue's format is %d, not 1", c.Format)
	}
	r := &reader{seen: map[string]bool{}}
	m := &model{}
	for _, mod := range c.Modules {
		value, doc, err := r.value(mod, mod.Type, mod.About, mod.Members)
		if err != nil {
			return nil, err
		}
		m.Modules = append(m.Modules, module{Name: mod.Name, Value: value, Doc: doc})
	}
	for _, mod := range c.Modules {
		value := m.Modules[len(m.Sections)].Value
		if mod.ReportType != "" {
			var kept []entry
			for _, e := range mod.Members {
				if !e.OwnDocumentOnly {
					kept = append(kept, e)
				}
			}
			var err error
			if value, _, err = r.value(mod, mod.ReportType, mod.ReportAbout, kept); err != nil {
				return nil, err
			}
		}
		m.Sections = append(m.Sections, member{Key: mod.Name, Kind: value, Required: true})
	}
	m.Objects = r.objects
	return m, nil
}

// value gives a module's value (an object of the type named, or a list)
// and the line on it.
func (r *reader) value(mod catalogueModule, typeName, about string, members []entry) (kind, string, error) {
	switch mod.Value {
	case "object":
		k, err := r.kind(entry{Name: mod.Name, Kind: "object", Type: typeName, About: about, Members: members}, mod.Name)
		return k, about, err
	case "list":
		if mod.Entry == nil {
			return kind{}, "", fmt.Errorf("%s: a list without an entry", mod.Name)
		}
		k, err := r.kind(entry{Name: mod.Name, Kind: "list", Entry: mod.Entry}, mod.Name)
		return k, mod.About, err
	}
	return kind{}, "", fmt.Errorf("%s: a value of %q", mod.Name, mod.Value)
}

type reader struct {
	seen    map[string]bool
	objects []object
}

// kind gives the typed view's kind of a catalogue member of module.
func (r *reader) kind(e entry, module string) (kind, error) {
	where := module + "." + e.Name
	switch e.Kind {
	case "text":
		if e.Words == nil {
			// The typed view reads any text "unknown" as null; a text that
			// never reads it (a word of a list of words) is never null.
			return kind{Kind: kindText, Nullable: e.Unknown || e.Optional}, nil
		}
		return kind{Kind: kindEnum, Nullable: e.Unknown}, nil
	case "count":
		return kind{Kind: kindCount, Nullable: e.Unknown}, nil
	case "integer":
		return kind{Kind: kindInteger, Nullable: e.Unknown}, nil
	case "amount", "number":
		k := kind{Kind: kindNumber, Nullable: e.Unknown}
		if e.NullWhen != nil {
			v := *e.NullWhen
			k.Nullable, k.Sentinel = true, &v
		}
		return k, nil
	case "flag":
		return kind{Kind: kindFlag, Nullable: e.Unknown}, nil
	case "limit":
		return kind{Kind: kindLimit, Nullable: e.Unknown, Decimal: e.Decimals > 0}, nil
	case "object":
		if e.Type == "" {
			return kind{}, fmt.Errorf("%s: an object without a type", where)
		}
		if err := r.object(e, module); err != nil {
			return kind{}, err
		}
		return kind{Kind: kindObject, Object: e.Type}, nil
	case "list":
		if e.Entry == nil {
			return kind{}, fmt.Errorf("%s: a list without an entry", where)
		}
		elem := *e.Entry
		elem.Name = e.Name
		k, err := r.kind(elem, module)
		if err != nil {
			return kind{}, err
		}
		return kind{Kind: kindArray, Elem: &k}, nil
	}
	return kind{}, fmt.Errorf("%s: no Go type for the kind %q", where, e.Kind)
}

func (r *reader) object(e entry, module string) error {
	if r.seen[e.Type] {
		return nil
	}
	r.seen[e.Type] = true
	index := len(r.objects)
	r.objects = append(r.objects, object{Name: e.Type})
	o := object{Name: e.Type, Doc: e.About}
	for _, mem := range e.Members {
		k, err := r.kind(mem, module)
		if err != nil {
			return err
		}
		o.Members = append(o.Members, member{Key: mem.Name, Kind: k, Required: !mem.Optional, Doc: mem.Meaning})
	}
	r.objects[index] = o
	return nil
}
