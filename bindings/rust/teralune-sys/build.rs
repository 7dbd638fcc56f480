// Links libteralune.so.1 as pkg-config finds it (teralune.pc: an install's,
// or the directory PKG_CONFIG_PATH names).
fn main() {
    if let Err(e) = pkg_config::Config::new().atleast_version("1.2").probe("teralune") {
        panic!("libteralune 1.2 or later is not found by pkg-config (install it, or set PKG_CONFIG_PATH to the directory of its teralune.pc): {}", e);
    }
}
