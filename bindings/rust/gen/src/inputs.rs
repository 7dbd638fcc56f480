//! The one place that reads what the crate's types are made from: the JSON
//! Schema of the documents (their structure) and the typed view's table
//! (which members become null, true or false). The rest of the generator
//! works on the model built here.

use serde_json::{Map, Value};
use std::collections::{BTreeSet, HashSet};
use std::path::Path;

#[derive(Clone, Debug, PartialEq)]
pub enum Kind {
    /// A string; "unknown" is null.
    Text,
    /// One of fixed strings.
    Enum,
    /// A whole number of 0 or more.
    Count,
    /// A whole number that may be negative.
    Integer,
    /// A number with decimals.
    Number,
    /// 0 or 1 in the document, false or true in the typed view.
    Flag,
    /// A number, or "max" where no limit is set; decimal or whole.
    Limit { decimal: bool },
    /// A named object type (its schema name).
    Object(String),
    /// A list.
    Array(Box<Type>),
}

#[derive(Clone, Debug, PartialEq)]
pub struct Type {
    pub kind: Kind,
    /// The member may be unknown.
    pub nullable: bool,
}

pub struct Member {
    pub key: String,
    pub ty: Type,
    pub required: bool,
    pub doc: String,
}

pub struct Object {
    pub name: String,
    pub doc: String,
    pub members: Vec<Member>,
}

pub struct Module {
    pub name: String,
    pub value: Type,
    pub doc: String,
}

pub struct Model {
    /// In the order first met from the modules.
    pub objects: Vec<Object>,
    /// In the order of the whole report.
    pub modules: Vec<Module>,
    /// The whole report's sections, the logo aside.
    pub sections: Vec<Member>,
    pub flags: Vec<String>,
    /// A module's member whose value means no value.
    pub sentinels: Vec<(String, String, f64)>,
}

fn read(path: &Path) -> Result<Value, String> {
    let text = std::fs::read_to_string(path).map_err(|e| format!("{}: {}", path.display(), e))?;
    serde_json::from_str(&text).map_err(|e| format!("{}: {}", path.display(), e))
}

fn text(v: &Value, key: &str) -> String {
    v.get(key).and_then(Value::as_str).unwrap_or("").to_string()
}

fn properties(v: &Value) -> Map<String, Value> {
    v.get("properties").and_then(Value::as_object).cloned().unwrap_or_default()
}

/// The members in the documents' order: the required ones as listed, then
/// the others by name.
fn member_order(v: &Value) -> Vec<String> {
    let mut order: Vec<String> = v
        .get("required")
        .and_then(Value::as_array)
        .map(|r| r.iter().filter_map(Value::as_str).map(String::from).collect())
        .unwrap_or_default();
    let listed: HashSet<String> = order.iter().cloned().collect();
    let rest: BTreeSet<String> = properties(v).keys().filter(|k| !listed.contains(*k)).cloned().collect();
    order.extend(rest);
    order
}

pub struct Reader {
    defs: Map<String, Value>,
    pub flags: HashSet<String>,
    pub limits: HashSet<String>,
    pub sentinels: HashSet<String>,
    seen: HashSet<String>,
    objects: Vec<Object>,
}

impl Reader {
    pub fn new(defs: Map<String, Value>) -> Reader {
        Reader { defs, flags: HashSet::new(), limits: HashSet::new(), sentinels: HashSet::new(), seen: HashSet::new(), objects: Vec::new() }
    }

    /// The typed view's type of a schema node: the member `key` of `module`.
    pub fn kind(&mut self, node: &Value, module: &str, key: &str) -> Result<Type, String> {
        let here = format!("{}.{}", module, key);
        let plain = |kind| Ok(Type { kind, nullable: false });
        if let Some(reference) = node.get("$ref").and_then(Value::as_str) {
            let name = reference.trim_start_matches("#/$defs/").to_string();
            let def = self.defs.get(&name).cloned().ok_or(format!("{}: no definition {}", here, name))?;
            if def.get("type").and_then(Value::as_str) == Some("object") {
                self.object(&name, &def, module)?;
                return plain(Kind::Object(name));
            }
            return self.kind(&def, module, key);
        }
        if let Some(alternatives) = node.get("oneOf").and_then(Value::as_array) {
            let (mut base, mut nullable, mut limit) = (None, false, false);
            for a in alternatives {
                match a.get("const").and_then(Value::as_str) {
                    Some("unknown") => nullable = true,
                    Some("max") => limit = true,
                    _ => base = Some(self.kind(a, module, key)?),
                }
            }
            let mut t = base.ok_or(format!("{}: no type beside its words", here))?;
            t.nullable |= nullable;
            if limit {
                if !self.limits.contains(&here) {
                    return Err(format!("{}: \"max\" but no limit in the table", here));
                }
                t = Type { kind: Kind::Limit { decimal: t.kind == Kind::Number }, nullable: t.nullable };
            }
            if self.flags.contains(key) && (t.kind == Kind::Count || t.kind == Kind::Integer) {
                t.kind = Kind::Flag;
            }
            return Ok(t);
        }
        if let Some(values) = node.get("enum").and_then(Value::as_array) {
            if self.flags.contains(key) {
                return plain(Kind::Flag);
            }
            let mut t = Type { kind: Kind::Enum, nullable: false };
            for v in values {
                let word = v.as_str().ok_or(format!("{}: an enum of non-text values that is no flag", here))?;
                t.nullable |= word == "unknown";
            }
            return Ok(t);
        }
        match node.get("type").and_then(Value::as_str) {
            Some("string") => Ok(Type { kind: Kind::Text, nullable: true }),
            Some("integer") => {
                let counts = node.get("minimum").and_then(Value::as_f64).map_or(false, |m| m >= 0.0);
                let kind = if self.flags.contains(key) {
                    Kind::Flag
                } else if counts {
                    Kind::Count
                } else {
                    Kind::Integer
                };
                plain(kind)
            }
            Some("number") => Ok(Type { kind: Kind::Number, nullable: self.sentinels.contains(&here) }),
            Some("array") => {
                let items = node.get("items").ok_or(format!("{}: a list without items", here))?;
                let element = self.kind(items, module, key)?;
                plain(Kind::Array(Box::new(element)))
            }
            _ => Err(format!("{}: no type for {}", here, node)),
        }
    }

    fn object(&mut self, name: &str, def: &Value, module: &str) -> Result<(), String> {
        if !self.seen.insert(name.to_string()) {
            return Ok(());
        }
        let index = self.objects.len();
        self.objects.push(Object { name: name.to_string(), doc: String::new(), members: Vec::new() });
        let required: HashSet<String> = def
            .get("required")
            .and_then(Value::as_array)
            .map(|r| r.iter().filter_map(Value::as_str).map(String::from).collect())
            .unwrap_or_default();
        let props = properties(def);
        let mut members = Vec::new();
        for key in member_order(def) {
            let node = &props[&key];
            let ty = self.kind(node, module, &key)?;
            members.push(Member { doc: text(node, "description"), required: required.contains(&key), key, ty });
        }
        self.objects[index] = Object { name: name.to_string(), doc: text(def, "description"), members };
        Ok(())
    }
}

/// Reads schema/teralune.schema.json and python/teralune/typed.json under
/// the source tree.
pub fn load(source: &Path) -> Result<Model, String> {
    let schema = read(&source.join("schema").join("teralune.schema.json"))?;
    let table = read(&source.join("python").join("teralune").join("typed.json"))?;
    let defs = schema.get("$defs").and_then(Value::as_object).cloned().ok_or("the schema has no $defs")?;
    let mut reader = Reader::new(defs.clone());
    let list = |key: &str| table.get(key).and_then(Value::as_array).cloned().unwrap_or_default();
    let flags: Vec<String> = list("flags").iter().filter_map(Value::as_str).map(String::from).collect();
    reader.flags = flags.iter().cloned().collect();
    for l in list("limits") {
        reader.limits.insert(format!("{}.{}", text(&l, "module"), text(&l, "member")));
    }
    let mut sentinels = Vec::new();
    for s in list("sentinels") {
        let value = s.get("value").and_then(Value::as_f64).ok_or("a sentinel without a number")?;
        reader.sentinels.insert(format!("{}.{}", text(&s, "module"), text(&s, "member")));
        sentinels.push((text(&s, "module"), text(&s, "member"), value));
    }
    let report = defs.get("report").cloned().ok_or("the schema has no report")?;
    let names: Vec<String> = member_order(&report).into_iter().filter(|n| n != "logo").collect();
    let mut modules = Vec::new();
    for name in &names {
        let document = defs.get(&format!("{}_document", name)).ok_or(format!("no document for {}", name))?;
        let value = reader.kind(&properties(document)[name], name, "")?;
        let mut doc = defs.get(name).map(|d| text(d, "description")).unwrap_or_default();
        if doc.is_empty() {
            let element = match &value.kind {
                Kind::Array(e) => &e.kind,
                k => k,
            };
            if let Kind::Object(o) = element {
                doc = text(&defs[o], "description");
            }
        }
        modules.push(Module { name: name.clone(), value, doc });
    }
    let mut sections = Vec::new();
    let section_nodes = properties(&report);
    for name in &names {
        let ty = reader.kind(&section_nodes[name], name, "")?;
        sections.push(Member { key: name.clone(), ty, required: true, doc: String::new() });
    }
    Ok(Model { objects: reader.objects, modules, sections, flags, sentinels })
}
