//! The one place that reads what the crate's types are made from: the
//! library's catalogue of modules and members (teralune --catalogue,
//! doc/catalogue.md), which gives their structure and the typed view (which
//! members become null, true or false). The rest of the generator works on
//! the model built here.

use serde_json::Value;
use std::collections::HashSet;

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
    /// A named object type (its catalogue name).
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

/// What the generator says when it is given no catalogue.
pub const NO_CATALOGUE: &str = "no catalogue: set TERALUNE_CATALOGUE to a catalogue.json \
(the build writes build/catalogue.json; installs ship share/teralune/catalogue.json) \
or TERALUNE_CLI to a teralune program (its --catalogue is read)";

/// Reads the file TERALUNE_CATALOGUE names, else what the program
/// TERALUNE_CLI names prints with --catalogue.
pub fn read_catalogue() -> Result<String, String> {
    let set = |name: &str| std::env::var(name).ok().filter(|v| !v.is_empty());
    if let Some(path) = set("TERALUNE_CATALOGUE") {
        return std::fs::read_to_string(&path).map_err(|e| format!("{}: {}", path, e));
    }
    let cli = set("TERALUNE_CLI").ok_or(NO_CATALOGUE)?;
    let out = std::process::Command::new(&cli).arg("--catalogue").output().map_err(|e| format!("{} --catalogue: {}", cli, e))?;
    if !out.status.success() {
        return Err(format!("{} --catalogue: {}", cli, out.status));
    }
    String::from_utf8(out.stdout).map_err(|e| format!("{} --catalogue: {}", cli, e))
}

fn text(v: &Value, key: &str) -> String {
    v.get(key).and_then(Value::as_str).unwrap_or("").to_string()
}

fn flag(v: &Value, key: &str) -> bool {
    v.get(key).and_then(Value::as_bool).unwrap_or(false)
}

fn members(v: &Value) -> Vec<Value> {
    v.get("members").and_then(Value::as_array).cloned().unwrap_or_default()
}

#[derive(Default)]
pub struct Reader {
    pub flags: HashSet<String>,
    /// A module's member whose value means no value, in the catalogue's order.
    pub sentinels: Vec<(String, String, f64)>,
    seen: HashSet<String>,
    objects: Vec<Object>,
}

impl Reader {
    /// The typed view's type of a catalogue member (or a list's entry) of
    /// `module`, named `key`.
    pub fn kind(&mut self, node: &Value, module: &str, key: &str) -> Result<Type, String> {
        let here = format!("{}.{}", module, key);
        let unknown = flag(node, "unknown");
        let t = |kind| Ok(Type { kind, nullable: unknown });
        match node.get("kind").and_then(Value::as_str).unwrap_or("") {
            // The typed view reads any free text "unknown" as null; a text
            // that never reads it (a word of a list of words) is never null.
            "text" if node.get("words").is_none() => {
                Ok(Type { kind: Kind::Text, nullable: unknown || flag(node, "optional") })
            }
            "text" => t(Kind::Enum),
            "count" => t(Kind::Count),
            "integer" => t(Kind::Integer),
            "amount" | "number" => match node.get("null_when") {
                Some(v) => {
                    let value = v.as_f64().ok_or(format!("{}: a null_when that is no number", here))?;
                    let sentinel = (module.to_string(), key.to_string(), value);
                    if !self.sentinels.contains(&sentinel) {
                        self.sentinels.push(sentinel);
                    }
                    Ok(Type { kind: Kind::Number, nullable: true })
                }
                None => t(Kind::Number),
            },
            "flag" => {
                self.flags.insert(key.to_string());
                t(Kind::Flag)
            }
            "limit" => t(Kind::Limit { decimal: node.get("decimals").and_then(Value::as_u64).unwrap_or(0) > 0 }),
            "object" => {
                let name = text(node, "type");
                if name.is_empty() {
                    return Err(format!("{}: an object without a type", here));
                }
                self.object(&name, node, module)?;
                Ok(Type { kind: Kind::Object(name), nullable: false })
            }
            "list" => {
                let entry = node.get("entry").ok_or(format!("{}: a list without an entry", here))?;
                let element = self.kind(entry, module, key)?;
                Ok(Type { kind: Kind::Array(Box::new(element)), nullable: false })
            }
            other => Err(format!("{}: no Rust type for the kind {:?}", here, other)),
        }
    }

    fn object(&mut self, name: &str, node: &Value, module: &str) -> Result<(), String> {
        if !self.seen.insert(name.to_string()) {
            return Ok(());
        }
        let index = self.objects.len();
        self.objects.push(Object { name: name.to_string(), doc: String::new(), members: Vec::new() });
        let mut list = Vec::new();
        for m in members(node) {
            let key = text(&m, "name");
            let ty = self.kind(&m, module, &key)?;
            list.push(Member { doc: text(&m, "meaning"), required: !flag(&m, "optional"), key, ty });
        }
        self.objects[index] = Object { name: name.to_string(), doc: text(node, "about"), members: list };
        Ok(())
    }
}

/// Builds the model from a catalogue's text.
pub fn load(catalogue: &str) -> Result<Model, String> {
    let c: Value = serde_json::from_str(catalogue).map_err(|e| format!("the catalogue: {}", e))?;
    let format = c.get("format").and_then(Value::as_u64).unwrap_or(0);
    if format != 1 {
        return Err(format!("the catalogue's format is {}, not 1", format));
    }
    let list = c.get("modules").and_then(Value::as_array).cloned().ok_or("the catalogue has no modules")?;
    let mut reader = Reader::default();
    // A module's value: an object of its type (or its section's, with
    // fewer members), or a list.
    let value = |reader: &mut Reader, m: &Value, section: bool| -> Result<Type, String> {
        let name = text(m, "name");
        match text(m, "value").as_str() {
            "list" => reader.kind(&serde_json::json!({"kind": "list", "entry": m.get("entry")}), &name, &name),
            "object" if section && m.get("report_type").is_some() => {
                let kept: Vec<Value> = members(m).into_iter().filter(|x| !flag(x, "own_document_only")).collect();
                let node = serde_json::json!({"kind": "object", "type": m.get("report_type"), "about": m.get("report_about"), "members": kept});
                reader.kind(&node, &name, &name)
            }
            "object" => reader.kind(&serde_json::json!({"kind": "object", "type": m.get("type"), "about": m.get("about"), "members": m.get("members")}), &name, &name),
            other => Err(format!("{}: a value of {:?}", name, other)),
        }
    };
    let mut modules = Vec::new();
    for m in &list {
        let ty = value(&mut reader, m, false)?;
        modules.push(Module { name: text(m, "name"), value: ty, doc: text(m, "about") });
    }
    let mut sections = Vec::new();
    for m in &list {
        let ty = value(&mut reader, m, true)?;
        sections.push(Member { key: text(m, "name"), ty, required: true, doc: String::new() });
    }
    let mut flags: Vec<String> = reader.flags.iter().cloned().collect();
    flags.sort();
    Ok(Model { objects: reader.objects, modules, sections, flags, sentinels: reader.sentinels })
}
