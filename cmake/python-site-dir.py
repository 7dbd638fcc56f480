"""The directory where this interpreter looks for pure-Python packages
installed under PREFIX: Debian's own schemes for /usr/local and /usr, the
interpreter's prefix scheme elsewhere.

usage: python3 python-site-dir.py PREFIX"""
import sys
import sysconfig

prefix = sys.argv[1].rstrip("/") or "/"
schemes = sysconfig.get_scheme_names()
if prefix == "/usr/local" and "posix_local" in schemes:
    scheme, base = "posix_local", "/usr"  # the scheme adds "local" itself
elif prefix == "/usr" and "deb_system" in schemes:
    scheme, base = "deb_system", "/usr"
else:
    scheme, base = "posix_prefix", prefix
print(sysconfig.get_path("purelib", scheme, vars={"base": base, "platbase": base,
                                                  "installed_base": base, "installed_platbase": base}))
