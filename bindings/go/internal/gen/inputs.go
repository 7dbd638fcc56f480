package main

// The one place that reads what the bindings are made from: the JSON Schema
// of the documents (their structure) and the typed view's table (which
// members become null, true or false). Everything else in the generator
// works on the model built here.

import (
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"sort"
	"strings"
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
	Object   string // kindObject: the object type's schema name
	Elem     *kind  // kindArray
	// A number whose value Sentinel means no value (the typed view's table).
	Sentinel *float64
}

type member struct {
	Key      string
	Kind     kind
	Required bool
	Doc      string
}

type object struct {
	Name    string // the schema's name, e.g. "gpu_entry"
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

type sentinel struct {
	Module, Member string
	Value          float64
}

type table struct {
	Flags     []string   `json:"flags"`
	Sentinels []sentinel `json:"sentinels"`
	Limits    []struct {
		Module string `json:"module"`
		Member string `json:"member"`
	} `json:"limits"`
}

type schemaNode map[string]interface{}

// load reads schema/teralune.schema.json and python/teralune/typed.json
// under the source tree.
func load(source string) (*model, error) {
	var schema struct {
		Defs map[string]schemaNode `json:"$defs"`
	}
	var typed table
	if err := readJSON(filepath.Join(source, "schema", "teralune.schema.json"), &schema); err != nil {
		return nil, err
	}
	if err := readJSON(filepath.Join(source, "python", "teralune", "typed.json"), &typed); err != nil {
		return nil, err
	}
	r := &reader{defs: schema.Defs, table: typed, seen: map[string]bool{}}
	r.flags = map[string]bool{}
	for _, f := range typed.Flags {
		r.flags[f] = true
	}
	r.limits = map[string]bool{}
	for _, l := range typed.Limits {
		r.limits[l.Module+"."+l.Member] = true
	}
	r.sentinels = map[string]float64{}
	for _, s := range typed.Sentinels {
		r.sentinels[s.Module+"."+s.Member] = s.Value
	}
	m := &model{}
	report, ok := schema.Defs["report"]
	if !ok {
		return nil, fmt.Errorf("the schema has no report")
	}
	for _, name := range memberOrder(report) {
		if name == "logo" {
			continue
		}
		document, ok := schema.Defs[name+"_document"]
		if !ok {
			return nil, fmt.Errorf("the schema has no document for %s", name)
		}
		value, err := r.kind(properties(document)[name], name, "")
		if err != nil {
			return nil, err
		}
		doc, _ := schema.Defs[name]["description"].(string)
		if doc == "" {
			if def, ok := value.def(schema.Defs); ok {
				doc, _ = def["description"].(string)
			}
		}
		m.Modules = append(m.Modules, module{Name: name, Value: value, Doc: doc})
	}
	for _, name := range memberOrder(report) {
		if name == "logo" {
			continue
		}
		k, err := r.kind(properties(report)[name], name, "")
		if err != nil {
			return nil, err
		}
		m.Sections = append(m.Sections, member{Key: name, Kind: k, Required: true})
	}
	m.Objects = r.objects
	return m, nil
}

func (k kind) def(defs map[string]schemaNode) (schemaNode, bool) {
	if k.Kind == kindArray && k.Elem != nil {
		k = *k.Elem
	}
	if k.Kind != kindObject {
		return nil, false
	}
	d, ok := defs[k.Object]
	return d, ok
}

type reader struct {
	defs      map[string]schemaNode
	table     table
	flags     map[string]bool
	limits    map[string]bool
	sentinels map[string]float64
	seen      map[string]bool
	objects   []object
}

func readJSON(path string, v interface{}) error {
	data, err := os.ReadFile(path)
	if err != nil {
		return err
	}
	if err := json.Unmarshal(data, v); err != nil {
		return fmt.Errorf("%s: %w", path, err)
	}
	return nil
}

func properties(n schemaNode) map[string]interface{} {
	p, _ := n["properties"].(map[string]interface{})
	return p
}

// The members in the documents' order: the required ones as listed, then
// the others by name.
func memberOrder(n schemaNode) []string {
	var order []string
	listed := map[string]bool{}
	if req, ok := n["required"].([]interface{}); ok {
		for _, r := range req {
			order = append(order, r.(string))
			listed[r.(string)] = true
		}
	}
	var rest []string
	for k := range properties(n) {
		if !listed[k] {
			rest = append(rest, k)
		}
	}
	sort.Strings(rest)
	return append(order, rest...)
}

// kind gives the typed view's kind of a schema node: the member key of
// module.
func (r *reader) kind(v interface{}, module, key string) (kind, error) {
	n, ok := v.(map[string]interface{})
	if !ok {
		return kind{}, fmt.Errorf("%s.%s: not a schema object", module, key)
	}
	if ref, ok := n["$ref"].(string); ok {
		name := strings.TrimPrefix(ref, "#/$defs/")
		def, ok := r.defs[name]
		if !ok {
			return kind{}, fmt.Errorf("%s.%s: no definition %s", module, key, name)
		}
		if def["type"] == "object" {
			if err := r.object(name, def, module); err != nil {
				return kind{}, err
			}
			return kind{Kind: kindObject, Object: name}, nil
		}
		return r.kind(map[string]interface{}(def), module, key)
	}
	if alts, ok := n["oneOf"].([]interface{}); ok {
		var base kind
		nullable, limit := false, false
		for _, a := range alts {
			an := a.(map[string]interface{})
			switch an["const"] {
			case "unknown":
				nullable = true
				continue
			case "max":
				limit = true
				continue
			}
			k, err := r.kind(an, module, key)
			if err != nil {
				return kind{}, err
			}
			base = k
		}
		base.Nullable = base.Nullable || nullable
		if limit {
			if !r.limits[module+"."+key] {
				return kind{}, fmt.Errorf("%s.%s: \"max\" but no limit in the table", module, key)
			}
			base = kind{Kind: kindLimit, Nullable: base.Nullable, Decimal: base.Kind == kindNumber}
		}
		if r.flags[key] && (base.Kind == kindCount || base.Kind == kindInteger) {
			base.Kind = kindFlag
		}
		return base, nil
	}
	if enum, ok := n["enum"].([]interface{}); ok {
		if r.flags[key] {
			return kind{Kind: kindFlag}, nil
		}
		k := kind{Kind: kindEnum}
		for _, e := range enum {
			s, isText := e.(string)
			if !isText {
				return kind{}, fmt.Errorf("%s.%s: an enum of non-text values that is no flag", module, key)
			}
			k.Nullable = k.Nullable || s == "unknown"
		}
		return k, nil
	}
	switch n["type"] {
	case "string":
		return kind{Kind: kindText, Nullable: true}, nil
	case "integer":
		k := kind{Kind: kindInteger}
		if min, ok := n["minimum"].(float64); ok && min >= 0 {
			k.Kind = kindCount
		}
		if r.flags[key] {
			k.Kind = kindFlag
		}
		return k, nil
	case "number":
		k := kind{Kind: kindNumber}
		if v, ok := r.sentinels[module+"."+key]; ok {
			k.Nullable, k.Sentinel = true, &v
		}
		return k, nil
	case "array":
		elem, err := r.kind(n["items"], module, key)
		if err != nil {
			return kind{}, err
		}
		return kind{Kind: kindArray, Elem: &elem}, nil
	}
	return kind{}, fmt.Errorf("%s.%s: no kind for %v", module, key, n)
}

func (r *reader) object(name string, def schemaNode, module string) error {
	if r.seen[name] {
		return nil
	}
	r.seen[name] = true
	index := len(r.objects)
	r.objects = append(r.objects, object{Name: name})
	doc, _ := def["description"].(string)
	o := object{Name: name, Doc: doc}
	required := map[string]bool{}
	if req, ok := def["required"].([]interface{}); ok {
		for _, q := range req {
			required[q.(string)] = true
		}
	}
	props := properties(def)
	for _, key := range memberOrder(def) {
		k, err := r.kind(props[key], module, key)
		if err != nil {
			return err
		}
		mdoc, _ := props[key].(map[string]interface{})["description"].(string)
		o.Members = append(o.Members, member{Key: key, Kind: k, Required: required[key], Doc: mdoc})
	}
	r.objects[index] = o
	return nil
}
