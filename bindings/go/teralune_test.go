package teralune

import (
	"context"
	"encoding/json"
	"errors"
	"fmt"
	"os"
	"os/exec"
	"reflect"
	"strings"
	"sync"
	"testing"
	"time"
)

func TestMain(m *testing.M) {
	// No lookup leaves the machine: the program and the package read the
	// same empty host.
	if err := os.Setenv("TERALUNE_GEOIP_HOST", ""); err != nil {
		panic(err)
	}
	var table struct{ Members map[string][]string }
	data, err := os.ReadFile("../../tests/support/changing.json")
	if err == nil {
		err = json.Unmarshal(data, &table)
	}
	if err != nil {
		panic(err)
	}
	changing = table.Members
	os.Exit(m.Run())
}

// Every module's function, by module name.
var functions = map[string]func() (interface{}, error){
	"os": wrap(OS), "host": wrap(Host), "kernel": wrap(Kernel), "uptime": wrap(Uptime),
	"boot_time": wrap(BootTime), "packages": wrap(Packages), "shell": wrap(Shell),
	"resolution": wrap(Resolution), "de": wrap(DE), "wm": wrap(WM), "terminal": wrap(Terminal),
	"terminal_font": wrap(TerminalFont),
	"cpu":           wrap(func() (CPUInfo, error) { return CPU(context.Background()) }),
	"cpu_temp":      wrap(CPUTemp), "gpu": wrap(GPU), "memory": wrap(Memory), "swap": wrap(Swap),
	"battery": wrap(Battery), "disk": wrap(Disk), "network": wrap(Network), "public_ip": wrap(PublicIP),
	"locale": wrap(Locale), "user": wrap(User), "process_count": wrap(ProcessCount),
	"load_average": wrap(LoadAverage), "cpu_times": wrap(CPUTimes), "network_io": wrap(NetworkIO),
	"disk_io": wrap(DiskIO), "pressure": wrap(Pressure), "virtualization": wrap(Virtualization),
	"cgroup": wrap(Cgroup), "routes_dns": wrap(RoutesDns), "sensors": wrap(Sensors), "sessions": wrap(Sessions),
}

func wrap[T any](f func() (T, error)) func() (interface{}, error) {
	return func() (interface{}, error) { v, err := f(); return v, err }
}

// The members whose values change between two calls (tests/support/changing.json).
var changing map[string][]string

// compare reports where got and want differ, members that change taken by
// kind.
func compare(module, path, key string, got, want interface{}) []string {
	return diff(path, key, got, want, func(key string, got, want interface{}) bool {
		for _, k := range changing[module] {
			_, isNumber := want.(float64)
			if (k == key || k == "*" && isNumber) && reflect.TypeOf(got) == reflect.TypeOf(want) {
				return true
			}
		}
		return reflect.DeepEqual(got, want)
	})
}

// diff reports where got and want differ in their objects' members, their
// lists' lengths or a value same does not accept (the member key last read,
// the elements of a list taking the list's).
func diff(path, key string, got, want interface{}, same func(key string, got, want interface{}) bool) []string {
	switch w := want.(type) {
	case map[string]interface{}:
		g, ok := got.(map[string]interface{})
		if !ok {
			return []string{fmt.Sprintf("%s: %v, want an object", path, got)}
		}
		var diffs []string
		for k := range w {
			if _, ok := g[k]; !ok {
				diffs = append(diffs, fmt.Sprintf("%s.%s: missing", path, k))
			}
		}
		for k, v := range g {
			if _, ok := w[k]; !ok {
				diffs = append(diffs, fmt.Sprintf("%s.%s: %v, not in the typed view", path, k, v))
				continue
			}
			diffs = append(diffs, diff(path+"."+k, k, v, w[k], same)...)
		}
		return diffs
	case []interface{}:
		g, ok := got.([]interface{})
		if !ok || len(g) != len(w) {
			return []string{fmt.Sprintf("%s: %v, want %v", path, got, want)}
		}
		var diffs []string
		for i := range w {
			diffs = append(diffs, diff(fmt.Sprintf("%s[%d]", path, i), key, g[i], w[i], same)...)
		}
		return diffs
	}
	if !same(key, got, want) {
		return []string{fmt.Sprintf("%s: %v (%T), want %v (%T)", path, got, got, want, want)}
	}
	return nil
}

func generic(t testing.TB, v interface{}) interface{} {
	data, err := json.Marshal(v)
	if err != nil {
		t.Fatal(err)
	}
	var g interface{}
	if err := json.Unmarshal(data, &g); err != nil {
		t.Fatal(err)
	}
	return g
}

// The program's typed view of every module, with the environment's locale
// as a Go process has it: LANG without its encoding, no LC_ variable.
func typedViewOfProgram(t *testing.T) map[string]interface{} {
	cli := os.Getenv("TERALUNE_CLI")
	if cli == "" {
		t.Skip("TERALUNE_CLI does not name the program (build/teralune) to compare with")
	}
	var env []string
	for _, e := range os.Environ() {
		if !strings.HasPrefix(e, "LC_") && !strings.HasPrefix(e, "LANG=") {
			env = append(env, e)
		}
	}
	if lang, ok := os.LookupEnv("LANG"); ok {
		env = append(env, "LANG="+strings.SplitN(lang, ".", 2)[0])
	}
	cmd := exec.Command(cli, append([]string{"--object", "--typed"}, Modules()...)...)
	cmd.Env = env
	out, err := cmd.Output()
	if err != nil {
		t.Fatalf("%s: %v", cli, err)
	}
	var view map[string]interface{}
	if err := json.Unmarshal(out, &view); err != nil {
		t.Fatalf("the program's typed view: %v", err)
	}
	return view
}

func TestTheFunctionsAreTheLibrarysModules(t *testing.T) {
	if !reflect.DeepEqual(Modules(), moduleNames) {
		t.Fatalf("the library's modules %v, the package's %v", Modules(), moduleNames)
	}
	if len(functions) != len(moduleNames) {
		t.Fatalf("%d functions under test for %d modules", len(functions), len(moduleNames))
	}
	if Version() == "" || !strings.HasPrefix(Version(), "1.") {
		t.Fatalf("version %q", Version())
	}
}

func TestEveryModuleEqualsTheProgramsTypedView(t *testing.T) {
	view := typedViewOfProgram(t)
	for _, name := range moduleNames {
		v, err := functions[name]()
		if err != nil {
			t.Errorf("%s: %v", name, err)
			continue
		}
		for _, d := range compare(name, name, "", generic(t, v), view[name]) {
			t.Error(d)
		}
		// The types take the typed view through encoding/json as well, and
		// give it back as it was.
		text, err := json.Marshal(view[name])
		if err != nil {
			t.Fatal(err)
		}
		decoded := reflect.New(reflect.TypeOf(v))
		if err := json.Unmarshal(text, decoded.Interface()); err != nil {
			t.Errorf("%s: the typed view through encoding/json: %v", name, err)
		} else if again := generic(t, decoded.Elem().Interface()); !reflect.DeepEqual(again, view[name]) {
			t.Errorf("%s: the typed view through encoding/json gives %v, not %v", name, again, view[name])
		}
	}
}

// A thousand goroutines, each on a module of its own turn, all at once: each
// gets a whole value equal to the one a lone call gets.
func TestAThousandGoroutinesAtOnce(t *testing.T) {
	first := map[string]interface{}{}
	for _, name := range moduleNames {
		v, err := functions[name]()
		if err != nil {
			t.Fatalf("%s: %v", name, err)
		}
		first[name] = generic(t, v)
	}
	var wg sync.WaitGroup
	errs := make(chan string, 1000)
	start := make(chan struct{})
	for i := 0; i < 1000; i++ {
		name := moduleNames[i%len(moduleNames)]
		wg.Add(1)
		go func() {
			defer wg.Done()
			<-start
			v, err := functions[name]()
			if err != nil {
				errs <- fmt.Sprintf("%s: %v", name, err)
				return
			}
			if d := compare(name, name, "", generic(t, v), first[name]); d != nil {
				errs <- strings.Join(d, "; ")
			}
		}()
	}
	close(start)
	wg.Wait()
	close(errs)
	for e := range errs {
		t.Error(e)
	}
}

func TestCPUHonoursItsContext(t *testing.T) {
	cancelled, cancel := context.WithCancel(context.Background())
	cancel()
	if _, err := CPU(cancelled); !errors.Is(err, context.Canceled) {
		t.Fatalf("a cancelled context: %v", err)
	}
	ctx, stop := context.WithTimeout(context.Background(), 20*time.Millisecond)
	defer stop()
	began := time.Now()
	_, err := CPU(ctx)
	if !errors.Is(err, context.DeadlineExceeded) {
		t.Fatalf("a context that ends during the sample: %v", err)
	}
	// The sample takes 200 ms; the call must not wait for it.
	if waited := time.Since(began); waited > 150*time.Millisecond {
		t.Fatalf("CPU returned %v after its context ended at 20 ms", waited)
	}
	cpu, err := CPU(context.Background())
	if err != nil || cpu.LogicalCores == nil || *cpu.LogicalCores == 0 {
		t.Fatalf("CPU: %+v, %v", cpu, err)
	}
}

func TestErrorsAreTheLibrarysMessages(t *testing.T) {
	for _, name := range []string{"nothing", "", "mem\x00ory", "Memory"} {
		_, err := Raw(name)
		var e *Error
		if !errors.As(err, &e) || e.Message != "unknown module: "+name {
			t.Errorf("Raw(%q): %v", name, err)
		}
	}
}

// The whole report is larger than the first buffer: the buffer grows and the
// report is whole, every member of the text in the value; its sections are
// as their modules give them.
func TestTheWholeReportAndRawTexts(t *testing.T) {
	all, err := Raw("all")
	if err != nil || len(all) <= 4096 {
		t.Fatalf("Raw(\"all\"): %d bytes, %v", len(all), err)
	}
	var raw interface{}
	if err := json.Unmarshal([]byte(all), &raw); err != nil {
		t.Fatal(err)
	}
	report, err := GetAll()
	if err != nil {
		t.Fatal(err)
	}
	sections := generic(t, report).(map[string]interface{})
	anyValue := func(string, interface{}, interface{}) bool { return true }
	for _, d := range diff("all", "", sections, raw, anyValue) {
		t.Error(d)
	}
	for _, name := range moduleNames {
		v, err := functions[name]()
		if err != nil {
			t.Fatalf("%s: %v", name, err)
		}
		for _, d := range compare(name, name, "", sections[name], generic(t, v)) {
			if !strings.HasSuffix(d, ": missing") { // a section may leave members out
				t.Error("the report's " + d)
			}
		}
	}
	if report.Logo == "" {
		t.Fatal("the report has no logo")
	}
	metrics, err := Raw("metrics")
	if err != nil || !strings.Contains(metrics, "# TYPE ") {
		t.Fatalf("Raw(\"metrics\"): %q, %v", metrics, err)
	}
}

// Fixture documents read into the typed values, and faults that stop the
// reading.
func TestDecodingFixtureDocuments(t *testing.T) {
	str := func(s string) *string { return &s }
	u64 := func(v uint64) *uint64 { return &v }
	f64 := func(v float64) *float64 { return &v }
	yes := true
	cases := []struct {
		doc  string
		read func(*decoder) interface{}
		want interface{}
	}{
		{`{"name":"unknown","id":"debian","later":{"a":[1,"x"]},"type":"a\"b\\c\u00e9\ud83d\ude00\n"}`,
			func(d *decoder) interface{} { return decodeObject[OSInfo](d) },
			OSInfo{ID: str("debian"), Type: str("a\"b\\c\u00e9\U0001F600\n")}},
		{`{"interfaces":[{"name":"lo","is_loopback":1,"is_up":0,"mac":"unknown"}],"local_ip":"unknown"}`,
			func(d *decoder) interface{} { return decodeObject[NetworkInfo](d) },
			NetworkInfo{Interfaces: []Interface{{Name: str("lo"), IsLoopback: true}}}},
		{`[{"power_plugged":"unknown","percent":80},{"power_plugged":1,"percent":"unknown"}]`,
			func(d *decoder) interface{} { return decodeList[BatteryEntry](d) },
			[]BatteryEntry{{Percent: u64(80)}, {PowerPlugged: &yes}}},
		{`{"celsius":-1.0}`, func(d *decoder) interface{} { return decodeObject[CPUTempInfo](d) }, CPUTempInfo{}},
		{`{"celsius":-1.5}`, func(d *decoder) interface{} { return decodeObject[CPUTempInfo](d) }, CPUTempInfo{Celsius: f64(-1.5)}},
		{`{"per_core_percent":[0.5,"unknown"],"usage_percent":"unknown"}`,
			func(d *decoder) interface{} { return decodeObject[CPUInfo](d) },
			CPUInfo{PerCorePercent: []*float64{f64(0.5), nil}}},
		{`{"pids_max":"max","memory_max_bytes":1024,"cpu_quota":1.50,"swap_max_bytes":"unknown"}`,
			func(d *decoder) interface{} { return decodeObject[CgroupInfo](d) },
			CgroupInfo{PidsMax: &Limit[uint64]{Unlimited: true}, MemoryMaxBytes: &Limit[uint64]{Value: 1024}, CPUQuota: &Limit[float64]{Value: 1.5}}},
	}
	for _, c := range cases {
		d := decoder{doc: []byte(c.doc)}
		if got := c.read(&d); d.err != nil || !reflect.DeepEqual(got, c.want) {
			t.Errorf("%s: %+v, %v; want %+v", c.doc, got, d.err, c.want)
		}
	}
	for _, doc := range []string{`{"total_mb":"lots"}`, `{"total_mb":-1}`, `{"total_mb":1`, `{"total_mb" 1}`, `["total_mb"]`, `{"percent":"x"}`} {
		d := decoder{doc: []byte(doc)}
		if decodeObject[MemoryInfo](&d); d.err == nil {
			t.Errorf("%s: read without a fault", doc)
		}
	}
	d := decoder{doc: []byte(`[{"is_up":2}]`)}
	if decodeList[Interface](&d); d.err == nil {
		t.Error("a flag of 2 read without a fault")
	}
}
