"""Loading the C library, once per process, and calling its exports."""
import ctypes
import os
import threading
from typing import Optional

LIBRARY_VARIABLE = "TERALUNE_LIBRARY"
LIBRARY_NAME = "libteralune.so.1"

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def _open() -> ctypes.CDLL:
    """The library at TERALUNE_LIBRARY, else libteralune.so.1 on the loader's path."""
    tried = []
    path = os.environ.get(LIBRARY_VARIABLE)
    if path:
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            tried.append("%s=%s (%s)" % (LIBRARY_VARIABLE, path, e))
    else:
        tried.append("%s (not set)" % LIBRARY_VARIABLE)
    try:
        return ctypes.CDLL(LIBRARY_NAME)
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
    return text.decode("utf-8")
