//! Facts about the machine from libteralune (`libteralune.so.1`), as typed
//! values: one function per module (`memory()`, `disk()`, `cpu()`, ...),
//! [`get_all`] for the whole report and [`raw`] for a module's exact JSON.
//!
//! Values are the library's typed view: a member the library reports as
//! "unknown" is `None`, the 0/1 flags are `bool` (`is_up`, `is_loopback`;
//! `power_plugged`, which can be unknown, is an `Option<bool>`), a
//! documented "no value" (`cpu_temp`'s
//! `celsius` of -1.0 without a sensor) is `None`, and a cgroup limit is a
//! [`Limit`]. Members that are never unknown are plain values.
//!
//! Every call copies the document into a buffer of the calling thread within
//! one call of `teralune_get`, so any thread may call at any time. `locale`
//! is the calling process's own: a program that never calls `setlocale`
//! gets LANG without its encoding.

mod typed;
mod types;

pub use types::*;

use serde::de::{DeserializeOwned, Error as _};
use serde::{Deserialize, Deserializer, Serialize, Serializer};
use std::cell::RefCell;
use std::ffi::CStr;
use std::fmt;
use std::os::raw::c_char;

/// An error of the library ("unknown module: NAME", "out of memory") or a
/// document this crate could not read.
#[derive(Debug)]
pub enum Error {
    Library(String),
    Document { module: String, source: serde_json::Error },
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match self {
            Error::Library(message) => write!(f, "teralune: {}", message),
            Error::Document { module, source } => write!(f, "teralune: {}: {}", module, source),
        }
    }
}

impl std::error::Error for Error {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        match self {
            Error::Library(_) => None,
            Error::Document { source, .. } => Some(source),
        }
    }
}

/// A cgroup limit: `Max` where none is set (the document's "max").
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Limit<T> {
    Max,
    Value(T),
}

impl<'de, T: Deserialize<'de>> Deserialize<'de> for Limit<T> {
    fn deserialize<D: Deserializer<'de>>(d: D) -> Result<Self, D::Error> {
        #[derive(Deserialize)]
        #[serde(untagged)]
        enum Either<T> {
            Value(T),
            Word(String),
        }
        match Either::<T>::deserialize(d)? {
            Either::Value(v) => Ok(Limit::Value(v)),
            Either::Word(w) if w == "max" => Ok(Limit::Max),
            Either::Word(w) => Err(D::Error::custom(format!("a limit is a number or \"max\", not {:?}", w))),
        }
    }
}

impl<T: Serialize> Serialize for Limit<T> {
    fn serialize<S: Serializer>(&self, s: S) -> Result<S::Ok, S::Error> {
        match self {
            Limit::Max => s.serialize_str("max"),
            Limit::Value(v) => v.serialize(s),
        }
    }
}

thread_local! {
    static BUFFER: RefCell<Vec<u8>> = RefCell::new(vec![0; 4096]);
}

/// Calls `f` with the named module's document, valid during the call only.
fn with_document<R>(module: &str, f: impl FnOnce(&[u8]) -> Result<R, Error>) -> Result<R, Error> {
    if module.contains('\0') {
        return Err(Error::Library(format!("unknown module: {}", module)));
    }
    let mut name = Vec::with_capacity(module.len() + 1);
    name.extend_from_slice(module.as_bytes());
    name.push(0);
    BUFFER.with(|cell| {
        let mut buffer = cell.borrow_mut();
        loop {
            // SAFETY: name is NUL-terminated; the library writes at most
            // buffer.len() bytes into buffer.
            let n = unsafe {
                teralune_sys::teralune_get(name.as_ptr() as *const c_char, buffer.as_mut_ptr() as *mut c_char, buffer.len())
            };
            if n == usize::MAX {
                // SAFETY: the error slot is a NUL-terminated text of this
                // thread, set by the call above.
                let message = unsafe { CStr::from_ptr(teralune_sys::teralune_last_error()) };
                return Err(Error::Library(message.to_string_lossy().into_owned()));
            }
            if n < buffer.len() {
                return f(&buffer[..n]);
            }
            // Too small: grow and ask again (a counter's document may have
            // grown again in between).
            let size = n + n / 4 + 1;
            buffer.resize(size, 0);
        }
    })
}

/// A module's exact document text, `{"<module>":...}` ("all" for the whole
/// report, "metrics" for the metrics text).
pub fn raw(module: &str) -> Result<String, Error> {
    with_document(module, |doc| Ok(String::from_utf8_lossy(doc).into_owned()))
}

/// The typed view of a module's value.
pub(crate) fn value<T: DeserializeOwned>(module: &str) -> Result<T, Error> {
    with_document(module, |doc| {
        let typed = typed::view(doc);
        let prefix = module.len() + 4; // {"module":
        let wrong = || Error::Library(format!("{}: not a document of that module", module));
        if typed.len() < prefix + 1 || &typed[2..prefix - 2] != module.as_bytes() {
            return Err(wrong());
        }
        serde_json::from_slice(&typed[prefix..typed.len() - 1])
            .map_err(|source| Error::Document { module: module.to_string(), source })
    })
}

/// The whole report. It samples the load for 200 ms and looks up the public
/// address (up to 8 s; `TERALUNE_GEOIP_HOST=` switches it off).
pub fn get_all() -> Result<Report, Error> {
    with_document("all", |doc| {
        serde_json::from_slice(&typed::view(doc)).map_err(|source| Error::Document { module: "all".to_string(), source })
    })
}

fn static_text(p: *const c_char) -> &'static str {
    // SAFETY: the library's constant texts live while it is loaded, which
    // is as long as the process (it is linked, not opened).
    unsafe { CStr::from_ptr(p) }.to_str().unwrap_or("")
}

/// The library's version, "MAJOR.MINOR.PATCH".
pub fn version() -> &'static str {
    static_text(unsafe { teralune_sys::teralune_version() })
}

/// The library's module names, in the order of the whole report.
pub fn modules() -> Vec<&'static str> {
    static_text(unsafe { teralune_sys::teralune_modules() }).split(',').collect()
}

/// The ASCII-art logo for "linux", "windows", "quillmar" or any other name.
pub fn logo(name: &str) -> &'static str {
    let mut bytes: Vec<u8> = name.bytes().take_while(|&b| b != 0).collect();
    bytes.push(0);
    static_text(unsafe { teralune_sys::teralune_logo(bytes.as_ptr() as *const c_char) })
}
