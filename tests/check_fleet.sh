#!/bin/sh
# The shipped integrations against the real engines: the Ansible fact through
# the setup module, the Facter fact through facter, the metrics through
# promtool and a node exporter's textfile collector (started on the
# loopback, scraped once and stopped by its PID), and the systemd units
# through systemd-analyze.
# usage: check_fleet.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
fail() { echo "FAIL: $*"; exit 1; }
for tool in ansible facter promtool prometheus-node-exporter curl systemd-analyze; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d /tmp/teralune-fleet-XXXXXX)
exporter=
cleanup() {
  [ -n "$exporter" ] && kill "$exporter" 2>/dev/null && wait "$exporter" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The files as installed: they run the program of their own prefix.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
shared=$prefix/share/teralune
teralune() { "$prefix/bin/teralune" "$@"; }
export HOME="$work/home" ANSIBLE_LOCAL_TEMP="$work/ansible-tmp" ANSIBLE_REMOTE_TMP="$work/ansible-remote"
mkdir -p "$HOME"
value() { /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))
for k in sys.argv[2:]: d=d[k]
print(d)' "$@"; }
teralune --object --typed >"$work/object.json"

# Ansible: ansible_local.teralune is the object, with no warning.
mkdir -p "$work/facts.d"
cp "$shared/ansible/teralune.fact" "$work/facts.d/"
ansible localhost -i localhost, -c local -m setup -a "fact_path=$work/facts.d gather_subset=!all,!min,local" \
  --tree "$work/tree" >"$work/ansible.out" 2>"$work/ansible.err" || { cat "$work/ansible.out" "$work/ansible.err"; fail "ansible setup"; }
! grep -qi "warning" "$work/ansible.err" "$work/ansible.out" || { cat "$work/ansible.err"; fail "ansible warned"; }
/usr/bin/python3 - "$work/tree/localhost" "$work/object.json" <<'PY' || fail "ansible_local.teralune differs from teralune --object"
import json, sys
facts = json.load(open(sys.argv[1]))
assert not facts.get("warnings"), facts.get("warnings")
mine = facts["ansible_facts"]["ansible_local"]["teralune"]
expected = json.load(open(sys.argv[2]))
assert isinstance(mine, dict), type(mine)
assert sorted(mine) == sorted(expected), (sorted(mine), sorted(expected))
for module, key in [("memory", "total_mb"), ("kernel", "release"), ("os", "pretty_name"), ("host", "model")]:
    assert mine[module][key] == expected[module][key], (module, key, mine[module][key], expected[module][key])
# Typed facts: no "unknown" text, flags as booleans, no sentinel; the
# machine's modules only, not the calling session's.
def texts(v):
    if isinstance(v, dict):
        return [t for x in v.values() for t in texts(x)]
    if isinstance(v, list):
        return [t for x in v for t in texts(x)]
    return [v]
assert "unknown" not in texts(mine), "a fact reads unknown"
assert all(type(i["is_up"]) is bool for i in mine["network"]["interfaces"])
assert mine["cpu_temp"]["celsius"] is None or mine["cpu_temp"]["celsius"] >= 0
assert not {"terminal", "shell", "user", "locale", "de", "wm"} & set(mine), sorted(mine)
PY

# The guard of doc/fleet.md: with the fact working, the task runs; with the
# fact failing, the play skips it instead of failing.
cat >"$work/play.yml" <<'YML'
- hosts: localhost
  gather_facts: false
  tasks:
    - ansible.builtin.setup:
        fact_path: "{{ fact_dir }}"
        gather_subset: ["!all", "!min", "local"]
    - ansible.builtin.debug:
        msg: "total {{ ansible_local.teralune.memory.total_mb }} MiB"
      when: ansible_local.teralune is mapping
YML
mkdir -p "$work/broken.d"
printf '#!/bin/sh
echo "teralune: cannot load the library" >&2
exit 1
' >"$work/broken.d/teralune.fact"
chmod +x "$work/broken.d/teralune.fact"
for case in facts.d:ok broken.d:skipping; do
  ansible-playbook -i localhost, -c local -e "fact_dir=$work/${case%%:*}" "$work/play.yml" >"$work/play.out" 2>&1 ||
    { cat "$work/play.out"; fail "the guarded play fails with ${case%%:*}"; }
  grep -A1 'TASK \[ansible.builtin.debug\]' "$work/play.out" | grep -q "^${case##*:}:" ||
    { cat "$work/play.out"; fail "the guarded task is not ${case##*:} with ${case%%:*}"; }
done

# Facter: the fact under "teralune"; the core facts stay.
mkdir -p "$work/facter.d"
cp "$shared/facter/teralune" "$work/facter.d/"
total=$(facter --external-dir "$work/facter.d" teralune.memory.total_mb 2>"$work/facter.err")
[ "$total" = "$(value "$work/object.json" memory total_mb)" ] || { cat "$work/facter.err"; fail "facter total_mb is '$total'"; }
# Typed: a fact that is unknown is absent to Facter (null), a flag a boolean.
facter --external-dir "$work/facter.d" --json teralune.network.interfaces teralune.host.manufacturer \
  >"$work/typed.json" 2>>"$work/facter.err"
/usr/bin/python3 - "$work/typed.json" "$work/object.json" <<'PY' || fail "Facter's typed facts"
import json, sys
facts = json.load(open(sys.argv[1]))
expected = json.load(open(sys.argv[2]))
assert all(type(i["is_up"]) is bool for i in facts["teralune.network.interfaces"]), facts
assert facts["teralune.host.manufacturer"] == expected["host"]["manufacturer"], facts
assert facts["teralune.host.manufacturer"] != "unknown"
PY
facter --external-dir "$work/facter.d" --json os kernel >"$work/core.json" 2>>"$work/facter.err"
[ "$(value "$work/core.json" kernel)" = "Linux" ] && [ -n "$(value "$work/core.json" os name)" ] ||
  fail "facter's core facts changed"

# promtool: the written file is clean.
mkdir -p "$work/textfile"
teralune --prometheus --output "$work/textfile/teralune.prom"
[ "$(stat -c %a "$work/textfile/teralune.prom")" = 644 ] || fail "the metrics file is not mode 0644"
ls "$work/textfile" | grep -qv '^teralune\.prom$' && fail "a temporary file was left beside the metrics"
promtool check metrics <"$work/textfile/teralune.prom" >"$work/promtool.out" 2>&1 || { cat "$work/promtool.out"; fail "promtool"; }
[ ! -s "$work/promtool.out" ] || { cat "$work/promtool.out"; fail "promtool has remarks"; }

# The node exporter's textfile collector takes the file without an error.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
prometheus-node-exporter --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$work/textfile" >"$work/exporter.log" 2>&1 &
exporter=$!
for i in $(seq 50); do curl -sf "http://127.0.0.1:$port/metrics" >"$work/scrape" 2>/dev/null && break; sleep 0.1; done
kill "$exporter"; wait "$exporter" 2>/dev/null || true; exporter=
grep -q '^node_textfile_scrape_error 0$' "$work/scrape" || fail "the textfile collector reports an error"
/usr/bin/python3 - "$work/scrape" <<'PY' || fail "the installed-packages series in the scrape is not dpkg's count"
import sys
count = sum(1 for l in open("/var/lib/dpkg/status", errors="replace") if l.startswith("Package: "))
scraped = next(float(l.split()[1]) for l in open(sys.argv[1]) if l.startswith('teralune_packages_installed{manager="dpkg"} '))
assert scraped == count, (scraped, count)
PY
! grep -q 'level=error' "$work/exporter.log" || { cat "$work/exporter.log"; fail "the exporter logged an error"; }

# The units verify clean as installed (the textfile directory moved here),
# with the manual page of their prefix, and the service is sandboxed.
mkdir -p "$work/units"
for unit in teralune-textfile.service teralune-textfile.timer; do
  sed "s|/var/lib/prometheus/node-exporter|$work/textfile|g" "$shared/systemd/$unit" >"$work/units/$unit"
done
grep -qx "ExecStart=$prefix/bin/teralune --prometheus --output $work/textfile/teralune.prom" \
  "$work/units/teralune-textfile.service" || fail "the unit does not run the program of its prefix"
out=$(cd "$work/units" && MANPATH="$prefix/share/man:" systemd-analyze verify teralune-textfile.service teralune-textfile.timer 2>&1)
[ -z "$out" ] || { echo "$out"; fail "systemd-analyze verify"; }
exposure=$(cd "$work/units" && systemd-analyze security --offline=true teralune-textfile.service 2>&1 |
  sed -n 's/.*Overall exposure level for teralune-textfile.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no figure"
echo "systemd-analyze security: $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e < 4.0) }' || fail "the service's exposure is $exposure, not below 4.0"
echo "fleet ok"
