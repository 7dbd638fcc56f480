package teralune

import "strconv"

// typedView appends to dst the typed view of a document, as the program's
// teralune --object --typed writes it: a text "unknown" becomes null, a
// flag's 0 or 1 false or true, a module's sentinel null. The member key
// last read decides (the elements of a list take the list's key); the
// module is the key of the outermost object. The library's documents are
// strict, compact JSON.
func typedView(dst, doc []byte) []byte {
	type level struct {
		object bool
		key    []byte
	}
	var stack [16]level
	depth := 0 // levels open
	var module []byte
	expectKey := false
	for i := 0; i < len(doc); {
		c := doc[i]
		switch {
		case c == '{' || c == '[':
			var key []byte
			if depth > 0 && depth <= len(stack) {
				key = stack[depth-1].key
			}
			if depth < len(stack) {
				stack[depth] = level{object: c == '{', key: key}
			}
			depth++
			expectKey = c == '{'
			dst = append(dst, c)
			i++
		case c == '}' || c == ']':
			depth--
			dst = append(dst, c)
			i++
		case c == ',':
			expectKey = depth > 0 && depth <= len(stack) && stack[depth-1].object
			dst = append(dst, c)
			i++
		case c == ':':
			expectKey = false
			dst = append(dst, c)
			i++
		case c == '"':
			end := i + 1
			for end < len(doc) && doc[end] != '"' {
				if doc[end] == '\\' {
					end++
				}
				end++
			}
			if end >= len(doc) {
				return append(dst, doc[i:]...)
			}
			text := doc[i+1 : end]
			end++
			if expectKey {
				if depth <= len(stack) {
					stack[depth-1].key = text
				}
				if depth == 1 {
					module = text
				}
				dst = append(dst, doc[i:end]...)
			} else if string(text) == "unknown" {
				dst = append(dst, "null"...)
			} else {
				dst = append(dst, doc[i:end]...)
			}
			i = end
		default:
			end := i
			for end < len(doc) && doc[end] != ',' && doc[end] != '}' && doc[end] != ']' {
				end++
			}
			token := doc[i:end]
			var key []byte
			if depth > 0 && depth <= len(stack) {
				key = stack[depth-1].key
			}
			dst = append(dst, typedScalar(module, key, token)...)
			i = end
		}
	}
	return dst
}

func typedScalar(module, key, token []byte) []byte {
	if typedFlags[string(key)] {
		switch string(token) {
		case "0":
			return []byte("false")
		case "1":
			return []byte("true")
		}
	}
	if sentinel, ok := typedSentinels[string(module)][string(key)]; ok {
		if v, err := strconv.ParseFloat(string(token), 64); err == nil && v == sentinel {
			return []byte("null")
		}
	}
	return token
}
