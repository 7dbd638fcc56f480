"""The Python package over the C library: values against the C program's
documents, the typed conversion, the whole report, threads, the library's
loading and its errors, and the types against the schema."""
import json
import math
import os
import re
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path
from typing import Any, Dict, List

import pytest

import teralune
from teralune import _convert, _modules

CLI = os.environ.get("TERALUNE_CLI")
SOURCE = os.environ.get("TERALUNE_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
needs_cli = pytest.mark.skipif(not CLI, reason="TERALUNE_CLI names no built teralune program")


def program(module: str) -> Any:
    assert CLI
    return json.loads(subprocess.run([CLI, module], check=True, capture_output=True, text=True).stdout)[module]


# The figures that do not move between two calls. (The locale is the host
# program's own, and Python sets one of its own at start.)
STEADY = {
    "os": ["name", "id", "pretty_name", "kernel_release"],
    "host": ["manufacturer", "model"],
    "kernel": ["name", "release", "architecture"],
    "boot_time": ["iso"],
    "packages": ["managers", "total"],
    "shell": ["name", "path"],
    "resolution": ["width"],
    "cpu": ["model", "sockets", "logical_cores", "flags_count"],
    "memory": ["total_mb"],
    "swap": ["total_mb"],
    "user": ["username", "host"],
}


@needs_cli
@pytest.mark.parametrize("module", sorted(STEADY))
def test_module_functions_agree_with_the_program(module: str) -> None:
    mine = getattr(teralune, module)()
    theirs = _convert.document_value({module: program(module)}, module)
    for key in STEADY[module]:
        assert mine[key] == theirs[key], (module, key)


@needs_cli
def test_list_modules_are_lists_of_dicts() -> None:
    for module in ("disk", "gpu", "battery", "sessions"):
        value = getattr(teralune, module)()
        assert isinstance(value, list) and all(isinstance(e, dict) for e in value)
        assert [e["mount_point"] for e in value] == [e["mount_point"] for e in program("disk")] if module == "disk" else True


# psutil reads the same sources on the same machine at the same moment;
# only what other processes change in between may differ.
def test_disk_swap_and_network_agree_with_psutil() -> None:
    psutil = pytest.importorskip("psutil", reason="python3-psutil is not installed")
    compared = 0
    for entry in teralune.disk():
        if entry["percent_available"] is None:
            continue
        usage = psutil.disk_usage(entry["mount_point"])
        assert entry["size_bytes"] == usage.total, entry["mount_point"]
        # Both round used over used + available to one decimal.
        assert abs(entry["percent_available"] - usage.percent) <= 0.2, (entry, usage)
        compared += 1
    assert compared or not teralune.disk()
    swap = teralune.swap()
    theirs = psutil.swap_memory()
    assert swap["total_bytes"] == theirs.total
    assert abs(swap["used_bytes"] - theirs.used) <= 64 << 20
    assert abs(swap["free_bytes"] - theirs.free) <= 64 << 20
    assert teralune.network()["interface_count"] == len(psutil.net_if_addrs())
    # The login records: psutil writes no terminal as None, as the typed view does.
    assert [(s["name"], s["terminal"], s["pid"]) for s in teralune.sessions()] == \
        [(u.name, u.terminal, u.pid) for u in psutil.users() if u.name]


@pytest.mark.parametrize(
    "module, document, expected",
    [
        ("resolution", {"width": "unknown", "height": 1080, "refresh_hz": "unknown"},
         {"width": None, "height": 1080, "refresh_hz": None}),
        ("network", {"interfaces": [{"name": "lo", "ipv4": "127.0.0.1", "ipv6": "unknown", "mac": "unknown",
                                     "is_loopback": 1, "is_up": 0}], "local_ip": "unknown"},
         {"interfaces": [{"name": "lo", "ipv4": "127.0.0.1", "ipv6": None, "mac": None, "is_loopback": True,
                          "is_up": False}], "local_ip": None}),
        ("battery", [{"model": "X", "percent": 0, "power_plugged": 1, "state": "Full",
                      "time_remaining_seconds": "unknown"},
                     {"model": "unknown", "percent": 1, "power_plugged": "unknown", "state": "unknown",
                      "time_remaining_seconds": 0}],
         [{"model": "X", "percent": 0, "power_plugged": True, "state": "Full", "time_remaining_seconds": None},
          {"model": None, "percent": 1, "power_plugged": None, "state": None, "time_remaining_seconds": 0}]),
        ("cpu_temp", {"celsius": -1.0}, {"celsius": None}),
        ("cpu_temp", {"celsius": 41.5}, {"celsius": 41.5}),
        # Counts of 0 and 1 that are not flags stay numbers; the text "unknown"
        # only where it stands whole.
        ("cpu", {"model": "unknown CPU", "sockets": 1, "logical_cores": 0, "per_core_percent": [0.0, 1.0]},
         {"model": "unknown CPU", "sockets": 1, "logical_cores": 0, "per_core_percent": [0.0, 1.0]}),
        ("public_ip", {"ip": "unknown", "country": "unknown", "city": "unknown", "error": "public_ip: lookup disabled"},
         {"ip": None, "country": None, "city": None, "error": "public_ip: lookup disabled"}),
        # A limit's "max" is MAX (math.inf), apart from None; "max" elsewhere
        # is a text like any other.
        ("cgroup", {"memory_max_bytes": "max", "pids_max": 100, "cpu_quota": "max", "swap_max_bytes": "unknown",
                    "path": "max", "cpuset_cpus": "0-3"},
         {"memory_max_bytes": teralune.MAX, "pids_max": 100, "cpu_quota": teralune.MAX, "swap_max_bytes": None,
          "path": "max", "cpuset_cpus": "0-3"}),
        ("user", {"username": "max", "host": "unknown"}, {"username": "max", "host": None}),
    ],
)
def test_conversion(module: str, document: Any, expected: Any) -> None:
    assert _convert.document_value({module: document}, module) == expected


def test_max_is_infinity_and_the_limits_are_the_schemas() -> None:
    assert teralune.MAX == math.inf and teralune.MAX is not None and teralune.MAX > 2 ** 64
    schema = json.load(open(os.path.join(SOURCE, "schema", "teralune.schema.json")))
    limits = {("cgroup", key) for key, prop in schema["$defs"]["cgroup"]["properties"].items()
              if prop.get("$ref", "").endswith("limit_or_unknown")}
    assert limits == _convert.LIMITS


def test_flags_are_the_schemas_zero_one_members() -> None:
    schema = json.load(open(os.path.join(SOURCE, "schema", "teralune.schema.json")))
    enums = {key for node in schema["$defs"].values() for key, prop in node.get("properties", {}).items()
             if prop == {"enum": [0, 1]}}
    assert enums and enums <= _convert.FLAGS


@needs_cli
def test_get_all_sections_are_the_module_values() -> None:
    env = dict(os.environ, TERALUNE_GEOIP_HOST="")
    code = "import json, teralune; print(json.dumps([teralune.get_all(), teralune.memory(), teralune.kernel()]))"
    path = os.path.join(os.path.dirname(__file__), "..")
    report, memory, kernel = json.loads(subprocess.run([sys.executable, "-c", code], check=True, env=env,
                                                       capture_output=True, text=True, cwd=path).stdout)
    assert list(report) == [key for key, _ in _modules.MODULES] + ["logo"]
    assert report["logo"] == teralune.logo()
    assert report["memory"]["total_mb"] == memory["total_mb"]
    assert report["kernel"] == kernel
    assert report["public_ip"] == {"ip": None, "country": None, "city": None}


def test_threads_call_at_once_and_get_equal_documents() -> None:
    results: List[List[Any]] = [[] for _ in range(16)]

    def work(i: int) -> None:
        for _ in range(200):
            results[i].append(teralune.kernel())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    first = results[0][0]
    assert all(doc == first for calls in results for doc in calls)
    assert sum(len(calls) for calls in results) == 16 * 200


def test_raw_and_the_text_exports() -> None:
    assert json.loads(teralune.raw("memory"))["memory"]["total_mb"] == teralune.memory()["total_mb"]
    assert teralune.version() == teralune.__version__
    assert teralune.logo("linux") != teralune.logo()
    assert teralune.last_error() == ""
    assert teralune.metrics().startswith("# HELP teralune_info ")
    with pytest.raises(ValueError):
        teralune.raw("no_such_module")


def test_documents_come_by_name_into_a_buffer_that_grows(monkeypatch: pytest.MonkeyPatch) -> None:
    from teralune import _library

    monkeypatch.setattr(_library, "FIRST_BUFFER_SIZE", 8)
    texts: List[str] = []
    # A new thread starts with a buffer of the (patched) first size.
    thread = threading.Thread(target=lambda: texts.extend([_library.get("kernel"), _library.get("kernel")]))
    thread.start()
    thread.join()
    assert texts == [teralune.raw("kernel")] * 2
    with pytest.raises(ValueError, match="^teralune: unknown module: no_such_module$"):
        _library.get("no_such_module")


def run_python(code: str, **env: str) -> "subprocess.CompletedProcess[str]":
    full = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=full,
                          cwd=os.path.join(os.path.dirname(__file__), ".."))


def test_a_library_named_but_missing_is_an_error_naming_it() -> None:
    # Never a silent fall-back to another copy, even where one is installed.
    result = run_python("import teralune; teralune.memory()", TERALUNE_LIBRARY="/nonexistent/libteralune.so")
    assert result.returncode != 0
    assert "OSError: teralune: cannot load TERALUNE_LIBRARY=/nonexistent/libteralune.so" in result.stderr


def test_without_a_library_every_place_tried_is_named() -> None:
    result = run_python("import teralune; teralune.memory()", TERALUNE_LIBRARY="", LD_LIBRARY_PATH="/nonexistent")
    if result.returncode == 0:
        pytest.skip("libteralune.so.1 is installed on this machine's loader path")
    assert "TERALUNE_LIBRARY (not set)" in result.stderr
    assert "libteralune.so.1 on the loader's path" in result.stderr


@pytest.mark.parametrize("library, package, accepted", [
    ("1.1.0", "1.1.0", True),
    ("1.4.2", "1.1.0", True),
    ("1.0.9", "1.1.0", False),
    ("2.0.0", "1.1.0", False),
    ("0.9.0", "1.1.0", False),
    ("1.1", "1.1.0", False),
    ("unknown", "1.1.0", False),
])
def test_the_library_version_must_serve_the_package(library: str, package: str, accepted: bool) -> None:
    from teralune._library import version_problem

    problem = version_problem(library, package)
    assert (problem is None) == accepted, problem
    if problem:
        assert library in problem and package in problem


def test_an_old_library_is_refused_with_its_version(tmp_path: Path) -> None:
    source = tmp_path / "old.c"
    source.write_text('const char* teralune_version(void) { return "1.0.0"; }\n')
    library = tmp_path / "libold.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(source)], check=True)
    result = run_python("import teralune; teralune.memory()", TERALUNE_LIBRARY=str(library))
    assert "the library is version 1.0.0; this package (%s)" % teralune.__version__ in result.stderr, result.stderr


def test_a_null_document_raises_memory_error(tmp_path: Path) -> None:
    source = tmp_path / "fake.c"
    source.write_text('#include <stddef.h>\n'
                      'size_t teralune_get(const char* m, char* b, size_t n) { if (n) *b = 0; return (size_t)-1; }\n'
                      'const char* teralune_last_error(void) { return "out of memory"; }\n'
                      'const char* teralune_version(void) { return "%s"; }\n' % teralune.__version__)
    library = tmp_path / "libfake.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(source)], check=True)
    result = run_python("import teralune\ntry:\n    teralune.memory()\nexcept MemoryError:\n    print('raised')",
                        TERALUNE_LIBRARY=str(library))
    assert result.stdout.strip() == "raised", result.stderr


def test_the_module_list_is_the_registrys() -> None:
    listing = os.environ.get("TERALUNE_MODULES_LIST")
    if not listing:
        pytest.skip("TERALUNE_MODULES_LIST names no modules.list of a build")
    registry = [tuple(line.split()[:2]) for line in open(listing) if line.strip()]
    assert list(_modules.MODULES) == registry
    for key, _ in registry:
        assert callable(getattr(teralune, key))


def test_typed_dicts_match_the_schema() -> None:
    from teralune import _types

    schema = json.load(open(os.path.join(SOURCE, "schema", "teralune.schema.json")))
    defs = schema["$defs"]

    def resolve(node: Dict[str, Any]) -> Dict[str, Any]:
        while "$ref" in node:
            node = defs[node["$ref"].split("/")[-1]]
        return node

    def name_of(def_name: str) -> str:
        return "".join(p.capitalize() for p in def_name.split("_"))

    objects = {}
    for ref in schema["oneOf"][:-1]:
        module = ref["$ref"].split("/")[-1][: -len("_document")]
        node = resolve(defs[module])
        if node.get("type") == "array":
            item = node["items"]["$ref"].split("/")[-1]
            objects[name_of(item)] = resolve(node["items"])
        else:
            objects[name_of(module)] = node
    objects["Interface"] = defs["interface"]
    objects["Display"] = defs["display"]
    for name, node in objects.items():
        typed = getattr(_types, name)
        members = list(typed.__annotations__)
        assert sorted(members) == sorted(node["properties"]), name
        required = set(node.get("required", node["properties"]))
        assert set(typed.__required_keys__) == required, name


def test_the_readme_example_runs() -> None:
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    blocks = re.findall(r"```python\n(.*?)```", readme, re.S)
    assert blocks, "the README has no Python example"
    example = blocks[0]
    assert len(example.strip().splitlines()) <= 6
    result = run_python(textwrap.dedent(example))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip()


def test_the_typed_view_of_the_program_maps_as_the_package_does() -> None:
    cli = os.environ.get("TERALUNE_CLI")
    if not cli:
        pytest.skip("TERALUNE_CLI names no program of a build")
    modules = ["network", "cpu_temp", "battery", "memory", "uptime", "host", "resolution"]
    typed = json.loads(subprocess.run([cli, "--object", "--typed"] + modules, check=True, capture_output=True,
                                      text=True).stdout)
    for module in modules:
        mine = getattr(teralune, module)()
        if module == "uptime":
            for volatile in ("total_seconds", "formatted", "last_boot"):
                mine.pop(volatile)
                typed[module].pop(volatile)
        if module == "memory":
            mine, typed[module] = set(mine), set(typed[module])
        assert typed[module] == mine, module


def test_star_import_leaves_the_standard_modules_alone() -> None:
    result = run_python("import os, locale\nfrom teralune import *\nassert os.path and locale.setlocale\n"
                        "assert memory()['total_mb']\nimport teralune\nassert set(teralune.__all__) <= set(dir(teralune))")
    assert result.returncode == 0, result.stderr


def test_every_public_function_says_what_it_returns() -> None:
    for name in teralune.__all__ + ["os", "locale"]:
        doc = getattr(teralune, name).__doc__
        assert doc and len(doc.split()) >= 5, name


def test_the_package_and_its_tests_pass_mypy_strict() -> None:
    if subprocess.run([sys.executable, "-c", "import mypy"], capture_output=True).returncode != 0:
        pytest.skip("mypy is not installed for this interpreter (Debian: apt-get install mypy)")
    root = os.path.join(os.path.dirname(__file__), "..")
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir=/dev/null",
                             os.path.join(root, "teralune"), os.path.join(root, "tests")],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


def test_cpu_percent_agrees_with_the_librarys_load_sample() -> None:
    results: List[Any] = []

    def fresh_thread() -> None:
        teralune.cpu_percent()
        results.append(teralune.cpu()["usage_percent"])  # a 200 ms sample
        results.append(teralune.cpu_percent())
        results.append(teralune.cpu_percent(interval=0.05, percpu=True))

    t = threading.Thread(target=fresh_thread)
    t.start()
    t.join()
    sampled, since, per_processor = results
    assert abs(since - sampled) <= 5.0, (since, sampled)
    assert len(per_processor) == len(teralune.cpu_times()["processors"])
    assert all(0.0 <= p <= 100.0 for p in per_processor)


def busy_share(times: Dict[str, float]) -> float:
    """The load since boot from psutil's times: busy over all of them
    (guest time is in user and nice already)."""
    total = sum(times.values()) - times["guest"] - times["guest_nice"]
    return 100.0 * (total - times["idle"] - times["iowait"]) / total


def test_cpu_percent_first_call_is_the_load_since_boot() -> None:
    pytest.importorskip("psutil", reason="psutil is not installed for this interpreter (Debian: python3-psutil)")
    code = ("import json, psutil, teralune\n"
            "print(json.dumps([teralune.cpu_percent(), psutil.cpu_times()._asdict(),"
            " teralune.cpu_percent(percpu=True), [t._asdict() for t in psutil.cpu_times(percpu=True)]]))")
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    first, times, first_each, times_each = json.loads(result.stdout)
    assert first > 0.0 and abs(first - busy_share(times)) <= 0.5, (first, times)
    assert len(first_each) == len(times_each)
    for mine, theirs in zip(first_each, times_each):
        assert abs(mine - busy_share(theirs)) <= 0.5, (first_each, times_each)


def test_cpu_percent_from_a_thread_pool_under_load_agrees_with_psutil() -> None:
    # Every task runs on a thread of its own, each thread calls once, and
    # the calls are 200 ms apart: the load since the previous call by any
    # thread, beside psutil's over the same time.
    psutil = pytest.importorskip("psutil", reason="psutil is not installed for this interpreter (Debian: python3-psutil)")
    from concurrent.futures import ThreadPoolExecutor

    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(2)]
    try:
        teralune.cpu_percent(), psutil.cpu_percent(), teralune.cpu_percent(percpu=True), psutil.cpu_percent(percpu=True)

        def task(order: int) -> Any:
            time.sleep(0.2 * (order + 1))
            return (threading.get_ident(), teralune.cpu_percent(), psutil.cpu_percent(),
                    teralune.cpu_percent(percpu=True), psutil.cpu_percent(percpu=True))

        with ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(task, range(6)))
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()
    assert len({thread for thread, *_ in results}) == 6
    for _, mine, theirs, mine_each, theirs_each in results:
        assert mine > 0.0 and abs(mine - theirs) <= 5.0, results
        assert len(mine_each) == len(theirs_each)
        assert abs(sum(mine_each) - sum(theirs_each)) / len(mine_each) <= 5.0, results


def test_python_m_teralune_prints_the_documents() -> None:
    result = run_python("import runpy, sys; sys.argv = ['teralune', 'kernel', 'memory']; "
                        "runpy.run_module('teralune', run_name='__main__')")
    lines = result.stdout.splitlines()
    assert [list(json.loads(line)) for line in lines] == [["kernel"], ["memory"]], result.stderr
    bad = run_python("import runpy, sys; sys.argv = ['teralune', 'nope']; runpy.run_module('teralune', run_name='__main__')")
    assert bad.returncode == 2 and "unknown module 'nope'" in bad.stderr
    root = os.path.join(os.path.dirname(__file__), "..")
    env = dict(os.environ, PYTHONPATH=root)
    usage = subprocess.run([sys.executable, "-m", "teralune", "--help"], capture_output=True, text=True, env=env)
    assert usage.returncode == 0 and usage.stdout.startswith("usage: python -m teralune"), usage.stderr
    pretty = subprocess.run([sys.executable, "-m", "teralune", "--pretty", "kernel"], capture_output=True, text=True,
                            env=env)
    assert pretty.stdout.startswith('{\n  "kernel": {\n') and json.loads(pretty.stdout)["kernel"], pretty.stderr
    # A reader that goes away: a quiet end with the status of a broken pipe.
    piped = subprocess.run("%s -m teralune memory kernel os disk network | head -c0" % sys.executable, shell=True,
                           capture_output=True, text=True, env=env, executable="/bin/bash",
                           ).returncode
    closed = subprocess.run(["/bin/bash", "-c", "%s -m teralune memory kernel os disk network | head -c0; "
                             "echo ${PIPESTATUS[0]} >&2" % sys.executable], capture_output=True, text=True, env=env)
    assert piped == 0 and closed.stderr.strip() == "141", closed.stderr
