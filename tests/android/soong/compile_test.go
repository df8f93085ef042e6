// Every cc module of the tree compiled as Soong would compile it for an
// arm64 vendor image: Soong's own build actions (its ninja file, every
// ${config.*} variable expanded by Soong and ninja) with only the paths that
// name AOSP's prebuilts and AOSP's headers changed to the host's clang and
// an NDK-shaped sysroot. Links run where the sysroot has what the link line
// names; a link that needs a C++ runtime or a test library the sysroot lacks
// is left out, and the module's objects still compile.
//
//	go test -run TestModulesCompile . -args -sysroot=DIR -compile-out=DIR \
//	    -clang=CLANG -ninja=NINJA [-jobs=N] [-stub-api=N]
package soong

import (
	"encoding/json"
	"flag"
	"fmt"
	"os"
	"os/exec"
	"path/filepath"
	"regexp"
	"sort"
	"strconv"
	"strings"
	"testing"

	"android/soong/android"
	"android/soong/cc/config"
)

var (
	sysrootFlag    = flag.String("sysroot", "", "an NDK-shaped sysroot to compile the modules against")
	compileOutFlag = flag.String("compile-out", "", "directory for Soong's ninja file, the compile check's and the objects")
	ninjaFlag      = flag.String("ninja", "", "ninja, which expands Soong's ninja file and runs the compiles")
	jobsFlag       = flag.Int("jobs", 4, "compiles at once")
	stubAPIFlag    = flag.String("stub-api", "", "API level of the sysroot's link stubs (default: the highest it has)")
)

// Where AOSP keeps the headers that its modules export, and where an
// NDK-shaped sysroot has them, under its usr/include.
var aospIncludes = map[string]string{
	"bionic/libc/include":               "",
	"bionic/libc/kernel/uapi":           "",
	"bionic/libc/kernel/uapi/asm-arm64": "aarch64-linux-android",
	"bionic/libc/kernel/android/scsi":   "",
	"bionic/libc/kernel/android/uapi":   "",
	"external/libcxx/include":           "c++/v1",
	"external/libcxxabi/include":        "c++/v1",
}

// AOSP include directories that hold a few headers alone, made here as
// directories of links to those headers ("@" is the sysroot's usr/include):
// liblog's must not bring the whole C library in as non-system headers,
// and the test libraries' are Debian's, never /usr/include whole, where
// glibc's headers are.
var aospHeaderDirs = map[string]map[string]string{
	"system/core/liblog/include":             {"android/log.h": "@/android/log.h"},
	"external/googletest/googletest/include": {"gtest": "/usr/include/gtest"},
	"external/googletest/googlemock/include": {"gmock": "/usr/include/gmock"},
	"external/google-benchmark/include":      {"benchmark": "/usr/include/benchmark"},
}

// The link inputs that the sysroot has, by the AOSP module that makes them.
// libc++_static and libc++demangle stand empty: the library's code calls
// nothing in libc++, which a link against nothing proves.
var stubLibraries = map[string]string{
	"libc.llndk": "libc.so", "libm.llndk": "libm.so", "libdl.llndk": "libdl.so",
	"liblog.llndk": "liblog.so",
	"crtbegin_so":  "crtbegin_so.o", "crtend_so": "crtend_so.o",
	"crtbegin_dynamic": "crtbegin_dynamic.o", "crtend_android": "crtend_android.o",
}

var emptyArchives = map[string]bool{"libc++_static": true, "libc++demangle": true}

// The flags of current Soong that Debian's lacks (current-soong-flags.txt):
// "cflags" for every compile, "ldflags" for every link.
func currentSoongFlags(t *testing.T) map[string][]string {
	text, err := os.ReadFile("current-soong-flags.txt")
	if err != nil {
		t.Fatal(err)
	}
	flags := map[string][]string{}
	for i, line := range strings.Split(string(text), "\n") {
		line = strings.TrimSpace(line)
		if line == "" || strings.HasPrefix(line, "#") {
			continue
		}
		f := strings.Fields(line)
		if len(f) != 2 || (f[0] != "cflags" && f[0] != "ldflags") {
			t.Fatalf("current-soong-flags.txt:%d: not \"cflags FLAG\" or \"ldflags FLAG\": %s", i+1, line)
		}
		flags[f[0]] = append(flags[f[0]], f[1])
	}
	return flags
}

// One build statement of ours: the module and variant it belongs to, what
// it does, and the command as it will run.
type edge struct {
	module, variant, kind string
	output, command       string
	source                string
}

type compdbEntry struct {
	Command string `json:"command"`
	File    string `json:"file"`
	Output  string `json:"output"`
}

// The variants that a vendor image builds for each module: the device's
// vendor ones without the sanitizer variants that Soong adds beside them,
// unless a module has only those (a fuzz target is all _fuzzer), and the
// genrules.
func vendorVariants(variants []string) []string {
	var plain, sanitized []string
	for _, v := range variants {
		if !strings.HasPrefix(v, "android_vendor.") {
			continue
		}
		if regexp.MustCompile(`_(cfi|fuzzer|asan|hwasan)`).MatchString(v) {
			sanitized = append(sanitized, v)
		} else {
			plain = append(plain, v)
		}
	}
	if len(plain) > 0 {
		return plain
	}
	if len(sanitized) > 0 {
		return sanitized[:1]
	}
	// A genrule has one variant, unnamed.
	if len(variants) == 1 && variants[0] == "" {
		return variants
	}
	return nil
}

// The highest API level directory of the sysroot's stubs that has libc.so.
func stubDir(sysroot string) (string, error) {
	base := filepath.Join(sysroot, "usr/lib/aarch64-linux-android")
	if *stubAPIFlag != "" {
		return filepath.Join(base, *stubAPIFlag), nil
	}
	entries, err := os.ReadDir(base)
	if err != nil {
		return "", err
	}
	best := -1
	for _, e := range entries {
		n, err := strconv.Atoi(e.Name())
		if err == nil && n > best {
			if _, err := os.Stat(filepath.Join(base, e.Name(), "libc.so")); err == nil {
				best = n
			}
		}
	}
	if best < 0 {
		return "", fmt.Errorf("no API level under %s has libc.so", base)
	}
	return filepath.Join(base, strconv.Itoa(best)), nil
}

func TestModulesCompile(t *testing.T) {
	if *sysrootFlag == "" || *compileOutFlag == "" || *clangFlag == "" || *ninjaFlag == "" {
		t.Skip("needs -sysroot, -compile-out, -clang and -ninja (compile_modules.sh gives them)")
	}
	root := sourceDir(t)
	sysroot, _ := filepath.Abs(*sysrootFlag)
	out, _ := filepath.Abs(*compileOutFlag)
	if _, err := os.Stat(filepath.Join(sysroot, "usr/include/stdlib.h")); err != nil {
		t.Fatalf("%s is not a sysroot: %v", sysroot, err)
	}
	soongOut := filepath.Join(out, "soong")
	os.RemoveAll(soongOut)
	if err := os.MkdirAll(soongOut, 0o755); err != nil {
		t.Fatal(err)
	}

	files := blueprintFiles(t, root)
	ctx, _ := prepareSoong(t, root, files, soongOut)
	if t.Failed() {
		return
	}
	wanted := ourStatements(ctx, parseModules(t, root, files))
	entries := soongCommands(t, ctx, root, soongOut)
	r := newRewriter(t, sysroot, out, soongOut)
	var edges []edge
	for _, e := range entries {
		w, ok := wanted[e.Output]
		if !ok {
			continue
		}
		delete(wanted, e.Output)
		edges = append(edges, r.rewrite(w, e))
	}
	for o, w := range wanted {
		t.Errorf("%s %s: ninja has no command for %s", w.module, w.variant, o)
	}
	final := linkable(edges, r.missing)
	checkNinja, failed := writeCheckNinja(t, out, final)
	reportModules(t, root, checkNinja, failed, final, r.missing, r.target, sysroot)
}

// One build statement that Soong made for a module of ours.
type want struct{ module, variant, rule string }

// ourStatements: our modules' build statements, from Soong's record of
// them, by output.
func ourStatements(ctx *android.TestContext, modules map[string]module) map[string]want {
	names := make([]string, 0, len(modules))
	for name := range modules {
		names = append(names, name)
	}
	sort.Strings(names)
	wanted := map[string]want{}
	for _, name := range names {
		for _, v := range vendorVariants(ctx.ModuleVariantsForTests(name)) {
			for _, p := range ctx.ModuleForTests(name, v).Module().BuildParamsForTests() {
				rule := p.Rule.String()
				if p.Output == nil {
					continue
				}
				switch {
				case strings.HasSuffix(rule, "cc.cc"), strings.HasSuffix(rule, "cc.ar"),
					strings.HasSuffix(rule, "cc.ld"), strings.HasSuffix(rule, "cc.strip"),
					strings.HasSuffix(rule, ".generator"):
					wanted[p.Output.String()] = want{name, v, rule[strings.LastIndex(rule, ".")+1:]}
				}
			}
		}
	}
	return wanted
}

// soongCommands: Soong's ninja file, expanded by ninja itself into every
// statement's command.
func soongCommands(t *testing.T, ctx *android.TestContext, root, soongOut string) []compdbEntry {
	soongNinja := filepath.Join(soongOut, "build.ninja")
	f, err := os.Create(soongNinja)
	if err != nil {
		t.Fatal(err)
	}
	if err := ctx.WriteBuildFile(f); err != nil {
		t.Fatal(err)
	}
	f.Close()
	// The vendor snapshot singletons write one directory from several
	// statements; nothing here builds it.
	cmd := exec.Command(*ninjaFlag, "-f", soongNinja, "-w", "dupbuild=warn", "-t", "compdb", "-x")
	cmd.Dir = root
	var stderr strings.Builder
	cmd.Stderr = &stderr
	db, err := cmd.Output()
	if err != nil {
		t.Fatalf("ninja -t compdb: %v\n%s", err, stderr.String())
	}
	var entries []compdbEntry
	if err := json.Unmarshal(db, &entries); err != nil {
		t.Fatal(err)
	}
	return entries
}

// What turns Soong's commands into ones that run here: the host's tools,
// the sysroot's headers and stubs, current Soong's flags.
type rewriter struct {
	t                                  *testing.T
	sysroot, out, links, empty, target string
	tools                              map[string]string
	current                            map[string][]string
	prebuilt, gccPrefix, stubPath      *regexp.Regexp
	includePath, sbox                  *regexp.Regexp
	missing                            map[string]map[string]bool // module: link inputs that the sysroot lacks
}

func newRewriter(t *testing.T, sysroot, out, soongOut string) *rewriter {
	links, err := stubDir(sysroot)
	if err != nil {
		t.Logf("links not tried: %v", err)
		links = ""
	}
	empty := filepath.Join(out, "empty.a")
	if err := os.WriteFile(empty, []byte("!<arch>\n"), 0o644); err != nil {
		t.Fatal(err)
	}
	clangDir, clangBase := filepath.Split(*clangFlag)
	suffix := strings.TrimPrefix(clangBase, "clang")
	tools := map[string]string{
		"clang":   *clangFlag,
		"clang++": filepath.Join(clangDir, "clang++"+suffix),
		"llvm-ar": filepath.Join(clangDir, "llvm-ar"+suffix),
	}
	if _, err := os.Stat(tools["llvm-ar"]); err != nil {
		// Any llvm-ar makes the archives; clang-13 comes without one.
		tools["llvm-ar"] = filepath.Join(clangDir, "llvm-ar")
	}
	return &rewriter{
		t: t, sysroot: sysroot, out: out, links: links, empty: empty,
		// Soong's level for vendor modules of a tree in development.
		target:      "aarch64-linux-android" + strconv.Itoa(android.FutureApiLevelInt),
		tools:       tools,
		current:     currentSoongFlags(t),
		prebuilt:    regexp.MustCompile(regexp.QuoteMeta(config.ClangDefaultBase) + `/[^/ ]+/[^/ ]+/bin/(\S+)`),
		gccPrefix:   regexp.MustCompile(`\s-Bprebuilts/gcc/\S+`),
		stubPath:    regexp.MustCompile(regexp.QuoteMeta(soongOut) + `/\.intermediates/aosp_stubs/([^/ ]+)/[^/ ]+/(\S+)`),
		includePath: regexp.MustCompile(`(-I|-isystem )aosp_stubs/(\S+)`),
		sbox:        regexp.MustCompile(`^rm -rf (\S+) && \S+/sbox .* -c '(.*)'\s+(.*)$`),
		missing:     map[string]map[string]bool{},
	}
}

// rewrite: the command of one of our statements, as it runs here.
func (r *rewriter) rewrite(w want, e compdbEntry) edge {
	t := r.t
	c := e.Command
	if w.rule == "generator" {
		// A genrule runs in Soong's sandbox; here its command runs
		// straight, writing the outputs where the sandbox would put them.
		m := r.sbox.FindStringSubmatch(c)
		if m == nil {
			t.Fatalf("%s: a genrule command of unknown shape: %s", w.module, c)
		}
		outs := strings.ReplaceAll(m[3], "__SBOX_OUT_DIR__", m[1])
		c = fmt.Sprintf("rm -rf %s && mkdir -p %s && %s", m[1], m[1],
			strings.ReplaceAll(m[2], "__SBOX_OUT_FILES__", outs))
	}
	if w.rule == "strip" {
		// Stripping changes nothing that a link or a check reads here.
		c = fmt.Sprintf("cp %s %s", strings.TrimSuffix(e.File, "\n"), e.Output)
	}
	c = r.prebuilt.ReplaceAllStringFunc(c, func(s string) string {
		if tool, ok := r.tools[r.prebuilt.FindStringSubmatch(s)[1]]; ok {
			return tool
		}
		return s // left, and refused below
	})
	c = r.gccPrefix.ReplaceAllString(c, "")
	// Debian's Soong picks a pass manager (the legacy one for the fuzz
	// targets' sanitizer variants) with switches that clang 15 dropped
	// and current Soong no longer gives; they refuse no code either way.
	c = strings.ReplaceAll(c, " -fno-experimental-new-pass-manager", "")
	c = strings.ReplaceAll(c, " -fexperimental-new-pass-manager", "")
	if w.rule == "ar" {
		// Soong's llvm-ar (LLVM 11) took -format; Debian's takes only
		// --format.
		c = strings.ReplaceAll(c, " -format=", " --format=")
	}
	c = r.includePath.ReplaceAllStringFunc(c, func(s string) string {
		m := r.includePath.FindStringSubmatch(s)
		if to, ok := aospIncludes[m[2]]; ok {
			return m[1] + filepath.Join(r.sysroot, "usr/include", to)
		}
		links, ok := aospHeaderDirs[m[2]]
		if !ok {
			t.Errorf("%s: %s: nothing here stands for AOSP's %s", w.module, e.File, m[2])
			return s
		}
		to := filepath.Join(r.out, "include", strings.ReplaceAll(m[2], "/", "_"))
		for name, target := range links {
			target = strings.Replace(target, "@", filepath.Join(r.sysroot, "usr/include"), 1)
			link := filepath.Join(to, name)
			os.MkdirAll(filepath.Dir(link), 0o755)
			os.Remove(link)
			if err := os.Symlink(target, link); err != nil {
				t.Fatal(err)
			}
		}
		return m[1] + to
	})
	c = r.stubPath.ReplaceAllStringFunc(c, func(s string) string {
		m := r.stubPath.FindStringSubmatch(s)
		if emptyArchives[m[1]] {
			return r.empty
		}
		if file, ok := stubLibraries[m[1]]; ok && r.links != "" {
			p := filepath.Join(r.links, file)
			if _, err := os.Stat(p); err == nil {
				return p
			}
		}
		if r.missing[w.module] == nil {
			r.missing[w.module] = map[string]bool{}
		}
		r.missing[w.module][filepath.Base(m[2])] = true
		return s
	})
	// Current Soong's flags go last, where its global flags that no
	// module may override stand (and a later -z max-page-size wins).
	if kind := map[string]string{"cc": "cflags", "ld": "ldflags"}[w.rule]; kind != "" {
		c += " " + strings.Join(r.current[kind], " ")
	}
	if w.rule == "cc" && !strings.Contains(c, " -target "+r.target+" ") {
		t.Errorf("%s: %s: not compiled for %s: %s", w.module, e.File, r.target, c)
	}
	if strings.Contains(c, "prebuilts/") {
		t.Errorf("%s: %s: a prebuilt left in the command: %s", w.module, e.Output, c)
	}
	return edge{w.module, w.variant, w.rule, e.Output, c, e.File}
}

// linkable: the statements that can run here. Links that need what the
// sysroot lacks are left out, with whatever reads their output.
func linkable(edges []edge, missing map[string]map[string]bool) []edge {
	produced := map[string]bool{}
	var kept []edge
	for _, e := range edges {
		if e.kind == "ld" && len(missing[e.module]) > 0 {
			continue
		}
		kept = append(kept, e)
	}
	for _, e := range kept {
		produced[e.output] = true
	}
	var final []edge
	for _, e := range kept {
		if e.kind == "strip" && !produced[e.source] {
			continue
		}
		final = append(final, e)
	}
	return final
}

// writeCheckNinja: the check's own ninja file, one statement per command,
// each failure recorded with its module's name in the file it returns.
func writeCheckNinja(t *testing.T, out string, final []edge) (checkNinja, failed string) {
	// A statement's inputs: the outputs of others that its command names.
	isOutput := map[string]bool{}
	for _, e := range final {
		isOutput[e.output] = true
	}
	token := regexp.MustCompile(`[^\s,=@']+`)
	deps := func(e edge) []string {
		var in []string
		for _, tok := range token.FindAllString(e.command, -1) {
			if tok != e.output && isOutput[tok] {
				in = append(in, tok)
			}
		}
		if e.kind == "strip" {
			in = append(in, e.source)
		}
		return in
	}
	failed = filepath.Join(out, "failed.txt")
	os.Remove(failed)
	var nb strings.Builder
	fmt.Fprintf(&nb, "builddir = %s\n", out)
	fmt.Fprintf(&nb, "rule run\n  command = ( $cmd ) || { echo \"$module $kind $src\" >>%s; exit 1; }\n  description = $module: $kind $src\n", failed)
	fmt.Fprintf(&nb, "rule compile\n  command = ( $cmd ) || { echo \"$module $kind $src\" >>%s; exit 1; }\n  description = $module: $kind $src\n  depfile = $out.d\n  deps = gcc\n", failed)
	esc := strings.NewReplacer("$", "$$", "\n", " ")
	escPath := strings.NewReplacer("$", "$$", " ", "$ ", ":", "$:")
	for _, e := range final {
		rule := "run"
		src := filepath.Base(e.output)
		if e.kind == "cc" {
			rule = "compile"
			src = e.source
		}
		var in []string
		for _, d := range deps(e) {
			in = append(in, escPath.Replace(d))
		}
		fmt.Fprintf(&nb, "build %s: %s | %s\n  cmd = %s\n  module = %s\n  kind = %s\n  src = %s\n",
			escPath.Replace(e.output), rule, strings.Join(in, " "), esc.Replace(e.command), e.module, e.kind, src)
	}
	checkNinja = filepath.Join(out, "compile.ninja")
	if err := os.WriteFile(checkNinja, []byte(nb.String()), 0o644); err != nil {
		t.Fatal(err)
	}
	return checkNinja, failed
}

// reportModules runs the check's ninja file and says what each module came
// to: compiled, linked, archived, or which of its sources failed.
func reportModules(t *testing.T, root, checkNinja, failed string, final []edge, missing map[string]map[string]bool,
	target, sysroot string) {
	clangDir, _ := filepath.Split(*clangFlag)
	run := exec.Command(*ninjaFlag, "-f", checkNinja, "-k", "0", "-j", strconv.Itoa(*jobsFlag))
	run.Dir = root
	run.Env = []string{"PATH=" + clangDir + ":/usr/bin:/bin", "LC_ALL=C"}
	log, runErr := run.CombinedOutput()

	failures := map[string][]string{}
	if text, err := os.ReadFile(failed); err == nil {
		for _, line := range strings.Split(strings.TrimSpace(string(text)), "\n") {
			if f := strings.Fields(line); len(f) == 3 {
				failures[f[0]] = append(failures[f[0]], f[1]+" "+f[2])
			}
		}
	}
	if runErr != nil || len(failures) > 0 {
		t.Logf("ninja:\n%s", log)
	}
	type tally struct {
		compiled, total              int
		linked, archived, notReached bool
	}
	tallies := map[string]*tally{}
	for _, e := range final {
		tl := tallies[e.module]
		if tl == nil {
			tl = &tally{}
			tallies[e.module] = tl
		}
		_, err := os.Stat(e.output)
		switch e.kind {
		case "cc":
			tl.total++
			if err == nil {
				tl.compiled++
			}
		case "ld":
			tl.linked = err == nil
		case "ar":
			tl.archived = err == nil
		}
		if err != nil {
			tl.notReached = true
		}
	}
	mods := make([]string, 0, len(tallies))
	for m := range tallies {
		mods = append(mods, m)
	}
	sort.Strings(mods)
	for _, m := range mods {
		tl := tallies[m]
		what := fmt.Sprintf("%d/%d sources compiled", tl.compiled, tl.total)
		switch {
		case tl.linked:
			what += ", linked"
		case len(missing[m]) > 0:
			var lacks []string
			for l := range missing[m] {
				lacks = append(lacks, l)
			}
			sort.Strings(lacks)
			what += ", not linked: the sysroot has no " + strings.Join(lacks, ", ")
		case tl.archived:
			what += ", archived"
		}
		if fs := failures[m]; len(fs) > 0 {
			t.Errorf("%s: FAILED: %s (%s)", m, strings.Join(fs, "; "), what)
		} else if tl.notReached {
			t.Errorf("%s: not built: something it needs failed (%s)", m, what)
		} else {
			t.Logf("%-40s %s", m, what)
		}
	}
	if runErr != nil && len(failures) == 0 {
		t.Errorf("ninja failed with no module's failure recorded: %v", runErr)
	}
	if !t.Failed() {
		t.Logf("%d modules compiled for %s against %s", len(mods), target, sysroot)
	}
}
