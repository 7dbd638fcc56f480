"""Loading the C library, once per process, and calling its exports."""
import ctypes
import os
import threading
from typing import Any, List, Optional, Tuple

LIBRARY_VARIABLE = "TERALUNE_LIBRARY"
LIBRARY_NAME = "libteralune.so.1"
# The version of this package; the library must have the same major version
# and be at least as new.
PACKAGE_VERSION = "1.2.0"

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_get: Any = None
# Each thread's buffer for teralune_get, grown to the largest document it took.
_buffers = threading.local()
FIRST_BUFFER_SIZE = 16384
# What teralune_get returns for a name it refuses or a document without memory.
_REFUSED = ctypes.c_size_t(-1).value


def _installed_library() -> Optional[str]:
    """The library that cmake --install put beside this package, if it did:
    the install writes its path into _location.py."""
    try:
        from . import _location  # type: ignore[attr-defined]
    except ImportError:
        return None
    path = getattr(_location, "LIBRARY", None)
    return path if isinstance(path, str) and os.path.exists(path) else None


def _version_tuple(text: str) -> Tuple[int, ...]:
    try:
        return tuple(int(part) for part in text.split("."))
    except ValueError:
        return ()


def version_problem(library_version: str, package_version: str = PACKAGE_VERSION) -> Optional[str]:
    """Why a library of this version cannot serve this package, or None."""
    have, want = _version_tuple(library_version), _version_tuple(package_version)
    if len(have) != 3 or have[0] != want[0] or have < want:
        return ("the library is version %s; this package (%s) needs %d.x at least %s"
                % (library_version, package_version, want[0], package_version))
    return None


def _checked(library: ctypes.CDLL, where: str) -> ctypes.CDLL:
    function = library.teralune_version
    function.restype = ctypes.c_char_p
    function.argtypes = []
    text = function()
    problem = version_problem(text.decode("ascii", "replace") if text else "unknown")
    if problem:
        raise OSError("teralune: %s (%s)" % (problem, where))
    return library


def _open() -> ctypes.CDLL:
    """TERALUNE_LIBRARY when it is set (and nothing else), else the library
    installed beside this package, else libteralune.so.1 on the loader's path."""
    path = os.environ.get(LIBRARY_VARIABLE)
    if path:
        try:
            return _checked(ctypes.CDLL(path), "%s=%s" % (LIBRARY_VARIABLE, path))
        except (OSError, AttributeError) as e:
            raise OSError("teralune: cannot load %s=%s: %s" % (LIBRARY_VARIABLE, path, e)) from None
    tried: List[str] = ["%s (not set)" % LIBRARY_VARIABLE]
    installed = _installed_library()
    if installed:
        try:
            return _checked(ctypes.CDLL(installed), installed)
        except OSError as e:
            tried.append("%s, installed with the package (%s)" % (installed, e))
    try:
        return _checked(ctypes.CDLL(LIBRARY_NAME), LIBRARY_NAME)
    except OSError as e:
        tried.append("%s on the loader's path (%s)" % (LIBRARY_NAME, e))
    raise OSError("teralune: cannot load the library; tried " + "; ".join(tried))


def library() -> ctypes.CDLL:
    global _library
    if _library is None:
        with _lock:
            if _library is None:
                _library = _open()
    return _library


def call(export: str, *args: bytes) -> str:
    """The text an export returns, copied at once: a document belongs to the
    calling thread only until that thread's next call. ctypes releases the
    GIL for the call, so threads call in parallel."""
    function = getattr(library(), export)
    function.restype = ctypes.c_char_p
    function.argtypes = [ctypes.c_char_p] * len(args)
    text = function(*args)
    if text is None:
        raise MemoryError("teralune: %s could not have the memory for its document" % export)
    return str(text.decode("utf-8"))


def _get_export() -> Any:
    global _get
    if _get is None:
        function = library().teralune_get
        function.restype = ctypes.c_size_t
        function.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t]
        _get = function
    return _get


def get(module: str) -> str:
    """The named module's document ("all" for the whole report, "metrics"
    for the metrics text) by teralune_get, copied into the calling thread's
    buffer within the one call, and grown when the document needs more.
    ValueError with the library's message for a name that is no module."""
    function = _get_export()
    name = module.encode("utf-8")
    buffer = getattr(_buffers, "buffer", None)
    if buffer is None:
        buffer = _buffers.buffer = ctypes.create_string_buffer(FIRST_BUFFER_SIZE)
    while True:
        length = function(name, buffer, len(buffer))
        if length == _REFUSED:
            error = call("teralune_last_error")
            if error == "out of memory":
                raise MemoryError("teralune: %s could not have the memory for its document" % module)
            raise ValueError("teralune: " + error)
        if length < len(buffer):
            return ctypes.string_at(buffer, length).decode("utf-8")
        buffer = _buffers.buffer = ctypes.create_string_buffer(length + 1 + length // 4)
