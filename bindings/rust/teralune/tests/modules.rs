//! Every module against the program's typed view (TERALUNE_CLI names the
//! program), all modules from many threads at once, the errors and the
//! whole report.

use serde_json::Value;
use std::process::Command;

type Call = fn() -> Result<Value, teralune::Error>;

macro_rules! calls {
    ($($name:ident),* $(,)?) => {
        &[$((stringify!($name), || teralune::$name().map(|v| serde_json::to_value(v).unwrap())),)*]
    };
}

const CALLS: &[(&str, Call)] = calls!(
    os, host, kernel, uptime, boot_time, packages, shell, resolution, de, wm, terminal, terminal_font, cpu,
    cpu_temp, gpu, memory, swap, battery, disk, network, public_ip, locale, user, process_count, load_average,
    cpu_times, network_io, disk_io, pressure, virtualization, cgroup, routes_dns, sensors, sessions,
);

/// The members whose values change between two calls, by module
/// (tests/support/changing.json).
fn changing() -> Value {
    let path = concat!(env!("CARGO_MANIFEST_DIR"), "/../../../tests/support/changing.json");
    let table: Value = serde_json::from_str(&std::fs::read_to_string(path).expect(path)).expect(path);
    table["members"].clone()
}

fn same_kind(a: &Value, b: &Value) -> bool {
    std::mem::discriminant(a) == std::mem::discriminant(b)
}

/// Where got and want differ, the members that change (`changes`, the
/// module's list) taken by kind.
fn compare(changes: &Value, path: &str, key: &str, got: &Value, want: &Value, diffs: &mut Vec<String>) {
    match (got, want) {
        (Value::Object(g), Value::Object(w)) => {
            for k in w.keys().filter(|k| !g.contains_key(*k)) {
                diffs.push(format!("{}.{}: missing", path, k));
            }
            for (k, v) in g {
                match w.get(k) {
                    Some(wv) => compare(changes, &format!("{}.{}", path, k), k, v, wv, diffs),
                    None => diffs.push(format!("{}.{}: {}, not in the typed view", path, k, v)),
                }
            }
        }
        (Value::Array(g), Value::Array(w)) if g.len() == w.len() => {
            for (i, (gv, wv)) in g.iter().zip(w).enumerate() {
                compare(changes, &format!("{}[{}]", path, i), key, gv, wv, diffs);
            }
        }
        _ => {
            let listed = |name: &str| changes.as_array().map_or(false, |a| a.iter().any(|n| n == name));
            let changing = listed(key) || (listed("*") && want.is_number());
            let equal = match (got.as_f64(), want.as_f64()) {
                (Some(a), Some(b)) => a == b,
                _ => got == want,
            };
            if !(equal || changing && same_kind(got, want)) {
                diffs.push(format!("{}: {}, want {}", path, got, want));
            }
        }
    }
}

/// No lookup leaves the machine; the program and the crate read the same
/// empty host. Set before any thread calls.
fn no_lookup() {
    assert_eq!(std::env::var("TERALUNE_GEOIP_HOST").ok().as_deref(), Some(""), "run with TERALUNE_GEOIP_HOST= (empty)");
}

/// The program's typed view of every module, with the locale as this
/// process has it: LANG without its encoding, no LC_ variable.
fn typed_view_of_program() -> Option<Value> {
    let cli = match std::env::var("TERALUNE_CLI") {
        Ok(cli) => cli,
        Err(_) => {
            eprintln!("skipped: TERALUNE_CLI does not name the program (build/teralune) to compare with");
            return None;
        }
    };
    let mut command = Command::new(&cli);
    command.args(["--object", "--typed"]).args(teralune::modules());
    for (k, _) in std::env::vars() {
        if k.starts_with("LC_") || k == "LANG" {
            command.env_remove(k);
        }
    }
    if let Ok(lang) = std::env::var("LANG") {
        command.env("LANG", lang.split('.').next().unwrap_or(""));
    }
    let out = command.output().unwrap_or_else(|e| panic!("{}: {}", cli, e));
    assert!(out.status.success(), "{}: {:?}", cli, out.status);
    Some(serde_json::from_slice(&out.stdout).expect("the program's typed view"))
}

#[test]
fn the_functions_are_the_librarys_modules() {
    assert_eq!(teralune::modules(), teralune::MODULES);
    let names: Vec<&str> = CALLS.iter().map(|(n, _)| *n).collect();
    assert_eq!(names, teralune::MODULES);
    assert!(teralune::version().starts_with("1."), "{}", teralune::version());
}

#[test]
fn every_module_equals_the_programs_typed_view() {
    no_lookup();
    let view = match typed_view_of_program() {
        Some(v) => v,
        None => return,
    };
    let (changes, mut diffs) = (changing(), Vec::new());
    for (name, call) in CALLS {
        match call() {
            Ok(v) => compare(&changes[name], name, "", &v, &view[name], &mut diffs),
            Err(e) => diffs.push(format!("{}: {}", name, e)),
        }
    }
    assert!(diffs.is_empty(), "{}", diffs.join("\n"));
}

/// Eight threads per module, all at once: each gets a whole value equal to
/// a lone call's.
#[test]
#[allow(clippy::needless_collect)] // every thread starts before the first is joined
fn every_module_from_many_threads_at_once() {
    no_lookup();
    let changes = changing();
    let first: Vec<Value> = CALLS.iter().map(|(n, call)| call().unwrap_or_else(|e| panic!("{}: {}", n, e))).collect();
    let barrier = std::sync::Arc::new(std::sync::Barrier::new(CALLS.len() * 8));
    let threads: Vec<_> = (0..CALLS.len() * 8)
        .map(|i| {
            let (barrier, (name, call), want) = (barrier.clone(), CALLS[i % CALLS.len()], first[i % CALLS.len()].clone());
            let changes = changes[name].clone();
            std::thread::spawn(move || {
                barrier.wait();
                let mut diffs = Vec::new();
                match call() {
                    Ok(v) => compare(&changes, name, "", &v, &want, &mut diffs),
                    Err(e) => diffs.push(format!("{}: {}", name, e)),
                }
                diffs
            })
        })
        .collect();
    let diffs: Vec<String> = threads.into_iter().flat_map(|t| t.join().unwrap()).collect();
    assert!(diffs.is_empty(), "{}", diffs.join("\n"));
}

#[test]
fn errors_are_the_librarys_messages() {
    for name in ["nothing", "", "mem\0ory", "Memory"] {
        match teralune::raw(name) {
            Err(teralune::Error::Library(m)) => assert_eq!(m, format!("unknown module: {}", name)),
            other => panic!("raw({:?}): {:?}", name, other),
        }
    }
    let e: Box<dyn std::error::Error> = Box::new(teralune::raw("nothing").unwrap_err());
    assert_eq!(e.to_string(), "teralune: unknown module: nothing");
}

/// The whole report is larger than the first buffer: the buffer grows and
/// the report is whole; its sections are as their own modules give them.
#[test]
fn the_whole_report_and_raw_texts() {
    no_lookup();
    let all = teralune::raw("all").unwrap();
    assert!(all.len() > 4096, "{} bytes", all.len());
    let raw: Value = serde_json::from_str(&all).unwrap();
    let report = serde_json::to_value(teralune::get_all().unwrap()).unwrap();
    let (raw, report) = (raw.as_object().unwrap(), report.as_object().unwrap());
    assert_eq!(raw.keys().collect::<Vec<_>>(), report.keys().collect::<Vec<_>>());
    assert_eq!(report["kernel"], serde_json::to_value(teralune::kernel().unwrap()).unwrap());
    assert_eq!(report["os"], serde_json::to_value(teralune::os().unwrap()).unwrap());
    assert!(report["logo"].as_str().map_or(false, |l| !l.is_empty()));
    assert!(teralune::raw("metrics").unwrap().contains("# TYPE "));
    assert!(!teralune::logo("linux").is_empty());
}
