package teralune

import (
	"fmt"
	"strconv"
	"unicode/utf16"
	"unicode/utf8"
)

// decoder reads a document as the library writes it (strict, compact JSON)
// into the generated structs, giving the typed view as it goes: a text
// "unknown" is nil, a flag's 0 or 1 false or true, a sentinel nil, a
// limit's "max" Unlimited. Members it does not know are skipped. The first
// fault stops it: every later read gives a zero value.
type decoder struct {
	doc []byte
	at  int
	err error
}

func (d *decoder) fail(what string) {
	if d.err == nil {
		d.err = fmt.Errorf("%s at byte %d", what, d.at)
	}
}

func (d *decoder) peek() byte {
	if d.err != nil || d.at >= len(d.doc) {
		d.fail("the document ends early")
		return 0
	}
	return d.doc[d.at]
}

func (d *decoder) expect(c byte) bool {
	if d.peek() != c {
		d.fail(fmt.Sprintf("%q expected", c))
		return false
	}
	d.at++
	return true
}

// object calls member for each member's key, with the decoder at its value.
func (d *decoder) object(member func(key []byte)) {
	if !d.expect('{') {
		return
	}
	if d.peek() == '}' {
		d.at++
		return
	}
	for d.err == nil {
		key, _ := d.rawText()
		if !d.expect(':') {
			return
		}
		member(key)
		if d.peek() == ',' {
			d.at++
			continue
		}
		d.expect('}')
		return
	}
}

// list calls element for each element, with the decoder at it.
func (d *decoder) list(element func()) {
	if !d.expect('[') {
		return
	}
	if d.peek() == ']' {
		d.at++
		return
	}
	for d.err == nil {
		element()
		if d.peek() == ',' {
			d.at++
			continue
		}
		d.expect(']')
		return
	}
}

// rawText reads a string: its bytes as written, and whether it has escapes.
func (d *decoder) rawText() ([]byte, bool) {
	if !d.expect('"') {
		return nil, false
	}
	start, escaped := d.at, false
	for d.at < len(d.doc) && d.doc[d.at] != '"' {
		if d.doc[d.at] == '\\' {
			escaped = true
			d.at++
		}
		d.at++
	}
	if d.at >= len(d.doc) {
		d.fail("a text does not end")
		return nil, false
	}
	d.at++
	return d.doc[start : d.at-1], escaped
}

func (d *decoder) isWord(word string) bool {
	n := len(word) + 2
	if d.at+n <= len(d.doc) && d.doc[d.at] == '"' && d.doc[d.at+n-1] == '"' && string(d.doc[d.at+1:d.at+n-1]) == word {
		d.at += n
		return true
	}
	return false
}

func (d *decoder) isNull() bool {
	if d.at+4 <= len(d.doc) && string(d.doc[d.at:d.at+4]) == "null" {
		d.at += 4
		return true
	}
	return false
}

// unknown reads "unknown" (or null) if it is next.
func (d *decoder) unknown() bool { return d.isWord("unknown") || d.isNull() }

func (d *decoder) text() string {
	raw, escaped := d.rawText()
	if !escaped {
		return string(raw)
	}
	return unescape(raw)
}

func (d *decoder) textOrUnknown() *string {
	if d.unknown() {
		return nil
	}
	s := d.text()
	return &s
}

func (d *decoder) token() []byte {
	start := d.at
	for d.at < len(d.doc) && d.doc[d.at] != ',' && d.doc[d.at] != '}' && d.doc[d.at] != ']' {
		d.at++
	}
	return d.doc[start:d.at]
}

func (d *decoder) count() uint64 {
	v, err := strconv.ParseUint(string(d.token()), 10, 64)
	if err != nil {
		d.fail("a count expected")
	}
	return v
}

func (d *decoder) integer() int64 {
	v, err := strconv.ParseInt(string(d.token()), 10, 64)
	if err != nil {
		d.fail("a whole number expected")
	}
	return v
}

func (d *decoder) number() float64 {
	v, err := strconv.ParseFloat(string(d.token()), 64)
	if err != nil {
		d.fail("a number expected")
	}
	return v
}

func (d *decoder) flag() bool {
	switch string(d.token()) {
	case "0", "false":
		return false
	case "1", "true":
		return true
	}
	d.fail("a flag of 0 or 1 expected")
	return false
}

func (d *decoder) countOrUnknown() *uint64 {
	if d.unknown() {
		return nil
	}
	v := d.count()
	return &v
}

func (d *decoder) integerOrUnknown() *int64 {
	if d.unknown() {
		return nil
	}
	v := d.integer()
	return &v
}

func (d *decoder) numberOrUnknown() *float64 {
	if d.unknown() {
		return nil
	}
	v := d.number()
	return &v
}

// numberOrNone is a number whose value none means no value.
func (d *decoder) numberOrNone(none float64) *float64 {
	v := d.numberOrUnknown()
	if v != nil && *v == none {
		return nil
	}
	return v
}

func (d *decoder) flagOrUnknown() *bool {
	if d.unknown() {
		return nil
	}
	v := d.flag()
	return &v
}

func decodeLimit[T uint64 | float64](d *decoder, read func() T) *Limit[T] {
	if d.unknown() {
		return nil
	}
	if d.isWord("max") {
		return &Limit[T]{Unlimited: true}
	}
	return &Limit[T]{Value: read()}
}

// skip passes over a value of a member the package does not know.
func (d *decoder) skip() {
	switch d.peek() {
	case '{':
		d.object(func([]byte) { d.skip() })
	case '[':
		d.list(d.skip)
	case '"':
		d.rawText()
	default:
		d.token()
	}
}

// decodeList reads a list of objects.
func decodeList[T any, P interface {
	*T
	decode(*decoder)
}](d *decoder) []T {
	list := []T{}
	d.list(func() {
		var v T
		P(&v).decode(d)
		list = append(list, v)
	})
	return list
}

func decodeValues[T any](d *decoder, read func() T) []T {
	list := []T{}
	d.list(func() { list = append(list, read()) })
	return list
}

// unescape gives the text of a JSON string's bytes that hold escapes.
func unescape(raw []byte) string {
	out := make([]byte, 0, len(raw))
	for i := 0; i < len(raw); i++ {
		c := raw[i]
		if c != '\\' || i+1 >= len(raw) {
			out = append(out, c)
			continue
		}
		i++
		switch raw[i] {
		case 'b':
			out = append(out, '\b')
		case 'f':
			out = append(out, '\f')
		case 'n':
			out = append(out, '\n')
		case 'r':
			out = append(out, '\r')
		case 't':
			out = append(out, '\t')
		case 'u':
			r, n := hex4(raw[i+1:])
			i += n
			if utf16.IsSurrogate(r) {
				if i+2 < len(raw) && raw[i+1] == '\\' && raw[i+2] == 'u' {
					low, m := hex4(raw[i+3:])
					if pair := utf16.DecodeRune(r, low); pair != utf8.RuneError {
						r = pair
						i += 2 + m
					}
				}
			}
			out = utf8.AppendRune(out, r)
		default: // '"', '\\', '/'
			out = append(out, raw[i])
		}
	}
	return string(out)
}

func hex4(b []byte) (rune, int) {
	if len(b) < 4 {
		return utf8.RuneError, len(b)
	}
	v, err := strconv.ParseUint(string(b[:4]), 16, 32)
	if err != nil {
		return utf8.RuneError, 4
	}
	return rune(v), 4
}
