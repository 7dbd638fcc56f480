//! The typed view of a document, as the program's `teralune --object
//! --typed` writes it: a text "unknown" becomes null, a flag's 0 or 1 false
//! or true, a module's sentinel null. The member key last read decides (the
//! elements of a list take the list's key); the module is the key of the
//! outermost object. The library's documents are strict, compact JSON.

use crate::types::{FLAGS, SENTINELS};

struct Level<'a> {
    object: bool,
    key: &'a [u8],
}

pub(crate) fn view(doc: &[u8]) -> Vec<u8> {
    let mut out = Vec::with_capacity(doc.len() + doc.len() / 8);
    let mut stack: Vec<Level> = Vec::with_capacity(8);
    let mut module: &[u8] = b"";
    let mut expect_key = false;
    let mut i = 0;
    while i < doc.len() {
        let c = doc[i];
        match c {
            b'{' | b'[' => {
                let key = stack.last().map_or(&b""[..], |l| l.key);
                stack.push(Level { object: c == b'{', key });
                expect_key = c == b'{';
                out.push(c);
                i += 1;
            }
            b'}' | b']' => {
                stack.pop();
                out.push(c);
                i += 1;
            }
            b',' => {
                expect_key = stack.last().map_or(false, |l| l.object);
                out.push(c);
                i += 1;
            }
            b':' => {
                expect_key = false;
                out.push(c);
                i += 1;
            }
            b'"' => {
                let mut end = i + 1;
                while end < doc.len() && doc[end] != b'"' {
                    if doc[end] == b'\\' {
                        end += 1;
                    }
                    end += 1;
                }
                if end >= doc.len() {
                    out.extend_from_slice(&doc[i..]);
                    break;
                }
                let text = &doc[i + 1..end];
                end += 1;
                if expect_key {
                    if stack.len() == 1 {
                        module = text;
                    }
                    if let Some(level) = stack.last_mut() {
                        level.key = text;
                    }
                    out.extend_from_slice(&doc[i..end]);
                } else if text == b"unknown" {
                    out.extend_from_slice(b"null");
                } else {
                    out.extend_from_slice(&doc[i..end]);
                }
                i = end;
            }
            _ => {
                let mut end = i;
                while end < doc.len() && !matches!(doc[end], b',' | b'}' | b']') {
                    end += 1;
                }
                let key = stack.last().map_or(&b""[..], |l| l.key);
                out.extend_from_slice(scalar(module, key, &doc[i..end]));
                i = end;
            }
        }
    }
    out
}

fn scalar<'a>(module: &[u8], key: &[u8], token: &'a [u8]) -> &'a [u8] {
    if FLAGS.iter().any(|f| f.as_bytes() == key) {
        match token {
            b"0" => return b"false",
            b"1" => return b"true",
            _ => {}
        }
    }
    for (m, member, value) in SENTINELS {
        if m.as_bytes() == module && member.as_bytes() == key {
            let number = std::str::from_utf8(token).ok().and_then(|t| t.parse::<f64>().ok());
            if number == Some(*value) {
                return b"null";
            }
        }
    }
    token
}

#[cfg(test)]
mod tests {
    #[test]
    fn fixture_texts() {
        let cases = [
            (r#"{"os":{"name":"unknown","id":"debian"}}"#, r#"{"os":{"name":null,"id":"debian"}}"#),
            (r#"{"m":{"unknown":"x","b":"unknown\"","c":"\"unknown"}}"#, r#"{"m":{"unknown":"x","b":"unknown\"","c":"\"unknown"}}"#),
            (r#"{"network":{"interfaces":[{"is_loopback":1,"is_up":0,"mtu":1}]}}"#, r#"{"network":{"interfaces":[{"is_loopback":true,"is_up":false,"mtu":1}]}}"#),
            (r#"{"battery":[{"power_plugged":"unknown"},{"power_plugged":1}]}"#, r#"{"battery":[{"power_plugged":null},{"power_plugged":true}]}"#),
            (r#"{"cpu_temp":{"celsius":-1.0}}"#, r#"{"cpu_temp":{"celsius":null}}"#),
            (r#"{"cpu_temp":{"celsius":-1.5}}"#, r#"{"cpu_temp":{"celsius":-1.5}}"#),
            (r#"{"disk":[{"celsius":-1.0}]}"#, r#"{"disk":[{"celsius":-1.0}]}"#),
            (r#"{"cpu":{"per_core_percent":[0.5,"unknown"],"n":1}}"#, r#"{"cpu":{"per_core_percent":[0.5,null],"n":1}}"#),
            (r#"{"cgroup":{"pids_max":"max","cpu_quota":"unknown"}}"#, r#"{"cgroup":{"pids_max":"max","cpu_quota":null}}"#),
            (r#"{"os":{},"is_up":1}"#, r#"{"os":{},"is_up":true}"#),
        ];
        for (doc, want) in cases {
            assert_eq!(String::from_utf8(super::view(doc.as_bytes())).unwrap(), want, "{}", doc);
        }
    }
}
