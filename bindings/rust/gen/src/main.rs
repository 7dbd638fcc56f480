//! Writes the teralune crate's src/types.rs: a struct for every object of the
//! documents, a function for every module and the typed view's table, from
//! the library's catalogue (see inputs.rs): the file TERALUNE_CATALOGUE
//! names, else what the program TERALUNE_CLI names prints with --catalogue.
//!
//!     TERALUNE_CLI=../../build/teralune cargo run -p teralune-gen   # in bindings/rust

mod inputs;

use inputs::{Kind, Model, Type};
use std::fmt::Write;
use std::path::{Path, PathBuf};

fn pascal(name: &str) -> String {
    name.split('_').filter(|w| !w.is_empty()).map(|w| w[..1].to_uppercase() + &w[1..]).collect()
}

const KEYWORDS: &[&str] = &["type", "ref", "use", "mod", "match", "move", "impl", "fn", "struct", "loop", "self"];

fn field(key: &str) -> String {
    if KEYWORDS.contains(&key) {
        format!("r#{}", key)
    } else {
        key.to_string()
    }
}

fn rust_type(t: &Type) -> String {
    let base = match &t.kind {
        Kind::Text | Kind::Enum => "String".to_string(),
        Kind::Count => "u64".to_string(),
        Kind::Integer => "i64".to_string(),
        Kind::Number => "f64".to_string(),
        Kind::Flag => "bool".to_string(),
        Kind::Limit { decimal: true } => "Limit<f64>".to_string(),
        Kind::Limit { decimal: false } => "Limit<u64>".to_string(),
        Kind::Object(name) => pascal(name),
        Kind::Array(element) => format!("Vec<{}>", rust_type(element)),
    };
    if t.nullable {
        format!("Option<{}>", base)
    } else {
        base
    }
}

/// Whether a value of the type holds a float, which has no Eq.
fn has_float(t: &Type, m: &Model) -> bool {
    match &t.kind {
        Kind::Number | Kind::Limit { decimal: true } => true,
        Kind::Array(element) => has_float(element, m),
        Kind::Object(name) => m.objects.iter().filter(|o| &o.name == name).any(|o| o.members.iter().any(|x| has_float(&x.ty, m))),
        _ => false,
    }
}

fn derives(floats: bool) -> &'static str {
    if floats {
        "#[derive(Clone, Debug, PartialEq, Serialize, Deserialize)]\n"
    } else {
        "#[derive(Clone, Debug, PartialEq, Eq, Serialize, Deserialize)]\n"
    }
}

fn doc_comment(out: &mut String, indent: &str, text: &str) {
    let text = match text.find(" Members, in this order") {
        Some(i) => &text[..i],
        None => text,
    };
    if !text.is_empty() {
        writeln!(out, "{}/// {}", indent, text).unwrap();
    }
}

pub fn generate(catalogue: &str) -> Result<String, String> {
    let m: Model = inputs::load(catalogue)?;
    let mut out = String::new();
    out.push_str("// Made by teralune-gen from the library's catalogue (teralune --catalogue):\n");
    out.push_str("// do not edit.\n\n");
    out.push_str("use crate::{value, Error, Limit};\nuse serde::{Deserialize, Serialize};\n");
    for o in &m.objects {
        out.push('\n');
        doc_comment(&mut out, "", &o.doc);
        out.push_str(derives(o.members.iter().any(|x| has_float(&x.ty, &m))));
        writeln!(out, "pub struct {} {{", pascal(&o.name)).unwrap();
        for member in &o.members {
            doc_comment(&mut out, "    ", &member.doc);
            if !member.required {
                out.push_str("    #[serde(default, skip_serializing_if = \"Option::is_none\")]\n");
            }
            writeln!(out, "    pub {}: {},", field(&member.key), rust_type(&member.ty)).unwrap();
        }
        out.push_str("}\n");
    }
    out.push_str("\n/// The whole report: every module's section (a few carry fewer members\n");
    out.push_str("/// than the module's own value) and the generic logo.\n");
    out.push_str(derives(true));
    out.push_str("pub struct Report {\n");
    for s in &m.sections {
        writeln!(out, "    pub {}: {},", field(&s.key), rust_type(&s.ty)).unwrap();
    }
    out.push_str("    pub logo: String,\n}\n");
    for module in &m.modules {
        out.push('\n');
        let doc = module.doc.trim_end_matches('.');
        writeln!(out, "/// The {} module's value: {}.", module.name, doc).unwrap();
        if module.name == "cpu" {
            out.push_str("/// It samples the load for 200 ms.\n");
        }
        writeln!(
            out,
            "pub fn {}() -> Result<{}, Error> {{\n    value(\"{}\")\n}}",
            field(&module.name),
            rust_type(&module.value),
            module.name
        )
        .unwrap();
    }
    out.push_str("\n/// The module names the functions above ask for, in the order of the whole report.\n");
    out.push_str("pub const MODULES: &[&str] = &[\n");
    for module in &m.modules {
        writeln!(out, "    \"{}\",", module.name).unwrap();
    }
    out.push_str("];\n\n/// The typed view's 0/1 flags, by member name.\n");
    let mut flags = m.flags.clone();
    flags.sort();
    out.push_str("pub(crate) const FLAGS: &[&str] = &[");
    out.push_str(&flags.iter().map(|f| format!("\"{}\"", f)).collect::<Vec<_>>().join(", "));
    out.push_str("];\n\n/// The values that mean no value: (module, member, value).\n");
    out.push_str("pub(crate) const SENTINELS: &[(&str, &str, f64)] = &[");
    out.push_str(&m.sentinels.iter().map(|(a, b, v)| format!("(\"{}\", \"{}\", {:?})", a, b, v)).collect::<Vec<_>>().join(", "));
    out.push_str("];\n");
    Ok(out)
}

fn output() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR")).join("../teralune/src/types.rs")
}

fn main() {
    let written = inputs::read_catalogue().and_then(|c| generate(&c)).and_then(|text| std::fs::write(output(), text).map_err(|e| e.to_string()));
    if let Err(e) = written {
        eprintln!("teralune-gen: {}", e);
        std::process::exit(1);
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use serde_json::json;

    /// The committed src/types.rs is what the catalogue makes now.
    #[test]
    fn the_committed_types_are_current() {
        let catalogue = match inputs::read_catalogue() {
            Err(e) if e == inputs::NO_CATALOGUE => {
                eprintln!("SKIP: {}", e);
                return;
            }
            c => c.unwrap(),
        };
        let fresh = generate(&catalogue).unwrap();
        let committed = std::fs::read_to_string(output()).unwrap();
        assert!(
            fresh == committed,
            "teralune/src/types.rs is not what the catalogue makes: run cargo run -p teralune-gen with TERALUNE_CLI or TERALUNE_CATALOGUE set"
        );
    }

    /// A catalogue member without a Rust type stops the generator rather
    /// than dropping the member.
    #[test]
    fn unknown_shapes_stop_the_generator() {
        let cases = [
            (json!({"kind": "text"}), true),
            (json!({"kind": "text", "words": ["up", "down"], "unknown": true}), true),
            (json!({"kind": "flag"}), true),
            (json!({"kind": "object", "type": "thing", "members": [{"name": "size", "kind": "count"}]}), true),
            (json!({"kind": "object"}), false),
            (json!({"kind": "object", "type": "other", "members": [{"name": "x", "kind": "colour"}]}), false),
            (json!({"kind": "list"}), false),
            (json!({"kind": "number", "null_when": "never"}), false),
            (json!({"kind": "colour"}), false),
        ];
        for (node, ok) in cases {
            let mut reader = inputs::Reader::default();
            let got = reader.kind(&node, "module", "member");
            assert_eq!(got.is_ok(), ok, "{}: {:?}", node, got.map(|t| rust_type(&t)));
        }
    }
}
