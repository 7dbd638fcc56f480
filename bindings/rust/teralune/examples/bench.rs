//! The cost of three modules per call: the C export (the text read once),
//! raw() (the text as a String) and the typed value, each over a second.
//!
//!     cargo run --release --example bench

use std::ffi::CStr;
use std::time::{Duration, Instant};

fn per_call(mut f: impl FnMut()) -> f64 {
    for _ in 0..100 {
        f();
    }
    let (start, mut calls) = (Instant::now(), 0u64);
    while start.elapsed() < Duration::from_millis(700) {
        for _ in 0..100 {
            f();
        }
        calls += 100;
    }
    start.elapsed().as_nanos() as f64 / calls as f64 / 1000.0
}

fn main() {
    type Export = unsafe extern "C" fn() -> *const std::os::raw::c_char;
    let modules: [(&str, Export, fn()); 3] = [
        ("memory", teralune_sys::teralune_memory, || {
            teralune::memory().unwrap();
        }),
        ("os", teralune_sys::teralune_os, || {
            teralune::os().unwrap();
        }),
        ("cpu_times", teralune_sys::teralune_cpu_times, || {
            teralune::cpu_times().unwrap();
        }),
    ];
    println!("{:<10} {:>12} {:>12} {:>12}", "module", "C export µs", "raw µs", "typed µs");
    for (name, export, typed) in modules {
        let c = per_call(|| {
            let n = unsafe { CStr::from_ptr(export()) }.to_bytes().len();
            assert!(n > 0);
        });
        let raw = per_call(|| drop(teralune::raw(name).unwrap()));
        let typed = per_call(typed);
        println!("{:<10} {:>12.2} {:>12.2} {:>12.2}", name, c, raw, typed);
    }
}
