// Checks of the project's Android.bp files: Soong's own module definitions
// (the 2020 snapshot that Debian ships) for an arm64 vendor build, each
// compiler flag against clang, every path and glob against the tree, and
// the libraries' sources against the CMake build's. These compile nothing;
// compile_test.go compiles every module with Soong's build actions
// (compile_modules.sh runs it).
//
// Run offline in GOPATH mode (tests/android/CMakeLists.txt does):
//
//	GO111MODULE=off GOPATH=/usr/share/gocode go test -v . \
//	    -args -source-dir=DIR -cmake-sources=FILE -clang=CLANG
//
// -source-dir names the tree (default: three levels up), -cmake-sources a
// file of "module path" lines from the CMake build, -clang a clang to try
// the flags with; without the last two, their tests are skipped. (Flags,
// not the environment: Soong's android package clears it at start.)
package soong

import (
	"bufio"
	"flag"
	"os"
	"os/exec"
	"path/filepath"
	"sort"
	"strings"
	"testing"

	"android/soong/android"
	"android/soong/cc"
	"android/soong/etc"
	"android/soong/genrule"

	"github.com/google/blueprint/parser"
	"github.com/google/blueprint/pathtools"
	"github.com/google/blueprint/proptools"
)

// The AOSP modules that ours depend on, shaped as AOSP declares them:
// liblog is an LL-NDK library (vendor code links its stubs), the test and
// benchmark libraries are static and available to vendor modules. Each
// exports its headers from where AOSP keeps them; the compile check maps
// those directories to the sysroot (aospIncludes).
const aospStubs = `
cc_library {
    name: "liblog",
    host_supported: true,
    vendor_available: true,
    system_shared_libs: [],
    stl: "none",
    export_include_dirs: ["system/core/liblog/include"],
}

llndk_library {
    name: "liblog",
    symbol_file: "liblog.map.txt",
    export_include_dirs: ["system/core/liblog/include"],
}

cc_library_static {
    name: "libgtest",
    host_supported: true,
    vendor_available: true,
    export_include_dirs: [
        "external/googletest/googletest/include",
        "external/googletest/googlemock/include",
    ],
}

cc_library_static {
    name: "libgtest_main",
    host_supported: true,
    vendor_available: true,
}

cc_library_static {
    name: "libgoogle-benchmark",
    host_supported: true,
    vendor_available: true,
    export_include_dirs: ["external/google-benchmark/include"],
}

license_kind {
    name: "SPDX-license-identifier-Apache-2.0",
    conditions: ["notice"],
    url: "https://spdx.org/licenses/Apache-2.0.html",
}
`

// Soong's own test modules for libc and libc++ (cc/testing.go) export no
// headers; AOSP's give vendor code bionic's headers as system headers
// through libc's LL-NDK stub, and libc++'s and libc++abi's through the STL
// modules.
var requiredDepsHeaders = map[string]string{
	"llndk_library {\n\t\t\tname: \"libc\",\n": `
			export_headers_as_system: true,
			export_include_dirs: [
				"bionic/libc/include",
				"bionic/libc/kernel/uapi",
				"bionic/libc/kernel/uapi/asm-arm64",
				"bionic/libc/kernel/android/scsi",
				"bionic/libc/kernel/android/uapi",
			],
`,
	"cc_library {\n\t\t\tname: \"libc++_static\",\n": libcxxHeaders,
	"cc_library {\n\t\t\tname: \"libc++\",\n":        libcxxHeaders,
}

const libcxxHeaders = `
			export_include_dirs: ["external/libcxx/include", "external/libcxxabi/include"],
`

func requiredDeps(t *testing.T) string {
	deps := cc.GatherRequiredDepsForTest(android.Android)
	for at, props := range requiredDepsHeaders {
		if strings.Count(deps, at) != 1 {
			t.Fatalf("Soong's test modules changed: %q is not there once", at)
		}
		deps = strings.Replace(deps, at, at+props, 1)
	}
	return deps
}

const stubFile = "aosp_stubs/Android.bp"

var (
	sourceDirFlag    = flag.String("source-dir", "../../..", "top of the tree")
	cmakeSourcesFlag = flag.String("cmake-sources", "", `the CMake build's "module path" lines`)
	clangFlag        = flag.String("clang", "", "a clang to try the modules' compiler flags with")
)

func sourceDir(t *testing.T) string {
	abs, err := filepath.Abs(*sourceDirFlag)
	if err != nil {
		t.Fatal(err)
	}
	return abs
}

// Every Android.bp of the tree, as paths relative to its top; build
// directories and version control are not the tree.
func blueprintFiles(t *testing.T, root string) []string {
	var files []string
	err := filepath.Walk(root, func(path string, info os.FileInfo, err error) error {
		if err != nil {
			return err
		}
		rel, _ := filepath.Rel(root, path)
		if info.IsDir() && (rel == "build" || strings.HasPrefix(info.Name(), ".")) && rel != "." {
			return filepath.SkipDir
		}
		if !info.IsDir() && info.Name() == "Android.bp" {
			files = append(files, rel)
		}
		return nil
	})
	if err != nil {
		t.Fatal(err)
	}
	sort.Strings(files)
	if len(files) == 0 {
		t.Fatalf("no Android.bp under %s", root)
	}
	return files
}

// One module as written: its type, directory and evaluated properties.
type module struct {
	typ, dir, file string
	props          *parser.Map
}

func parseModules(t *testing.T, root string, files []string) map[string]module {
	modules := map[string]module{}
	for _, rel := range files {
		f, err := os.Open(filepath.Join(root, rel))
		if err != nil {
			t.Fatal(err)
		}
		file, errs := parser.ParseAndEval(rel, f, parser.NewScope(nil))
		f.Close()
		for _, e := range errs {
			t.Errorf("%v", e)
		}
		for _, def := range file.Defs {
			m, ok := def.(*parser.Module)
			if !ok {
				continue
			}
			name := stringProp(&m.Map, "name")
			if m.Type == "package" {
				name = "//" + filepath.Dir(rel) // as Soong names a directory's package
			}
			modules[name] = module{m.Type, filepath.Dir(rel), rel, &m.Map}
		}
	}
	return modules
}

func prop(m *parser.Map, name string) parser.Expression {
	for _, p := range m.Properties {
		if p.Name == name {
			return p.Value.Eval()
		}
	}
	return nil
}

func stringProp(m *parser.Map, name string) string {
	if s, ok := prop(m, name).(*parser.String); ok {
		return s.Value
	}
	return ""
}

func listProp(m *parser.Map, name string) []string {
	var out []string
	if l, ok := prop(m, name).(*parser.List); ok {
		for _, v := range l.Values {
			if s, ok := v.Eval().(*parser.String); ok {
				out = append(out, s.Value)
			}
		}
	}
	return out
}

// The tree's modules and the AOSP stubs, resolved and their build actions
// prepared, with outputs under buildDir.
func prepareSoong(t *testing.T, root string, files []string, buildDir string) (*android.TestContext, android.Config) {
	return prepareSoongAt(t, root, files, buildDir, "")
}

// Where the resolving test puts the tree: as in a device's source tree,
// below its top. Soong's visibility rules name packages from that top, and
// a rule of the top package (".") reaches none below it, so visibility is
// enforced only with the tree placed there; that the rules hold at a place
// that no Android.bp names shows that they hold wherever an integrator puts
// the tree.
const placedAt = "vendor/example/libcommunication"

// prepareSoongAt places the tree at the directory at (none: the top) and,
// with a place, enforces visibility.
func prepareSoongAt(t *testing.T, root string, files []string, buildDir, at string) (*android.TestContext, android.Config) {
	fs := map[string][]byte{
		stubFile: []byte(aospStubs + requiredDeps(t)),
	}
	placed := make([]string, 0, len(files))
	for _, rel := range files {
		text, err := os.ReadFile(filepath.Join(root, rel))
		if err != nil {
			t.Fatal(err)
		}
		to := filepath.Join(at, rel)
		if fs[to], err = forSnapshot(rel, text); err != nil {
			t.Fatal(err)
		}
		placed = append(placed, to)
	}
	if at != "" {
		// The sources, for the paths and globs that Soong resolves.
		err := filepath.Walk(root, func(path string, info os.FileInfo, err error) error {
			if err != nil {
				return err
			}
			rel, _ := filepath.Rel(root, path)
			if info.IsDir() && rel != "." && (rel == "build" || strings.HasPrefix(info.Name(), ".")) {
				return filepath.SkipDir
			}
			if info.Mode().IsRegular() && info.Name() != "Android.bp" {
				fs[filepath.Join(at, rel)] = nil
			}
			return nil
		})
		if err != nil {
			t.Fatal(err)
		}
	}

	config := android.TestArchConfig(buildDir, nil, "", fs)
	// A device with a VNDK: vendor modules may use only what is available
	// to vendor code, and a vendor/system mismatch is an error. The
	// platform is in development (its VNDK version is the active codename),
	// so vendor modules compile for the future API level, 10000, as they do
	// in a tree whose BOARD_VNDK_VERSION is current.
	config.TestProductVariables.DeviceVndkVersion = proptools.StringPtr("current")
	config.TestProductVariables.Platform_vndk_version = proptools.StringPtr(config.PlatformVersionActiveCodenames()[0])

	ctx := cc.CreateTestContext()
	ctx.RegisterModuleType("cc_benchmark", cc.BenchmarkFactory)
	ctx.RegisterModuleType("genrule", genrule.GenRuleFactory)
	ctx.RegisterModuleType("prebuilt_etc", etc.PrebuiltEtcFactory)
	registerStandIns(ctx)
	if at != "" {
		registerVisibility(ctx)
	}
	ctx.Register(config)

	_, errs := ctx.ParseFileList(".", append(placed, stubFile))
	if len(errs) == 0 {
		_, errs = ctx.PrepareBuildActions(config)
	}
	for _, e := range errs {
		t.Errorf("soong: %v", e)
	}
	return ctx, config
}

func TestSoongResolvesEveryModule(t *testing.T) {
	root := sourceDir(t)
	files := blueprintFiles(t, root)
	ctx, _ := prepareSoongAt(t, root, files, t.TempDir(), placedAt)
	if t.Failed() {
		return
	}

	names := make([]string, 0)
	for name := range parseModules(t, root, files) {
		names = append(names, name)
	}
	sort.Strings(names)
	for _, name := range names {
		variants := ctx.ModuleVariantsForTests(name)
		t.Logf("%-40s %s", name, strings.Join(variants, " "))
		for _, v := range variants {
			m, ok := ctx.ModuleForTests(name, v).Module().(interface {
				android.Module
				SocSpecific() bool
			})
			if ok && m.Target().Os == android.Android && !m.SocSpecific() {
				t.Errorf("%s: the variant %s is not a vendor one: every device module is a vendor module", name, v)
			}
		}
	}
	t.Logf("%d modules in %d Android.bp files under %s resolved against Soong's definitions, visibility enforced",
		len(names), len(files), placedAt)
}

// Each compiler flag of the modules, with the language clang tries it in:
// C++ for cflags and cppflags, C for conlyflags, and the standards.
func compilerFlags(m *parser.Map, out map[string]string) {
	for _, p := range m.Properties {
		if sub, ok := p.Value.Eval().(*parser.Map); ok {
			compilerFlags(sub, out)
		}
	}
	for name, lang := range map[string]string{"cflags": "c++", "cppflags": "c++", "conlyflags": "c"} {
		for _, f := range listProp(m, name) {
			out[f] = lang
		}
	}
	if std := stringProp(m, "cpp_std"); std != "" {
		out["-std="+std] = "c++"
	}
	if std := stringProp(m, "c_std"); std != "" {
		out["-std="+std] = "c"
	}
}

// Soong compiles with clang and -Werror: a flag of the CMake g++ build
// (-fno-tree-loop-distribute-patterns, -Wno-restrict) fails there.
func TestCompilerFlagsAreClangs(t *testing.T) {
	if *clangFlag == "" {
		t.Skip("no -clang (ctest gives the one it found)")
	}
	root := sourceDir(t)
	modules := parseModules(t, root, blueprintFiles(t, root))
	flags := map[string]string{}
	where := map[string]string{}
	for name, m := range modules {
		mine := map[string]string{}
		compilerFlags(m.props, mine)
		for f, lang := range mine {
			flags[f] = lang
			where[f] = m.file + ": module " + name
		}
	}
	for f, lang := range flags {
		cmd := exec.Command(*clangFlag, "--target=aarch64-linux-android30", "-Werror", "-fsyntax-only", "-x", lang, f, "-")
		if out, err := cmd.CombinedOutput(); err != nil {
			t.Errorf("%s: clang -Werror refuses %q: %s", where[f], f, strings.TrimSpace(string(out)))
		}
	}
	if !t.Failed() {
		t.Logf("%d distinct compiler flags, each taken by %s for aarch64-linux-android", len(flags), *clangFlag)
	}
}

// Properties that name files or directories of the module's own directory.
var pathProps = map[string]bool{
	"srcs": true, "exclude_srcs": true, "tool_files": true, "version_script": true,
	"export_include_dirs": true, "local_include_dirs": true, "data": true,
	"corpus": true, "dictionary": true, "src": true, "license_text": true,
}

// paths collects every path-valued string under m, in nested maps too
// (target: { android: { srcs: [...] } }).
func paths(m *parser.Map, out *[]string) {
	for _, p := range m.Properties {
		switch v := p.Value.Eval().(type) {
		case *parser.Map:
			paths(v, out)
		case *parser.String:
			if pathProps[p.Name] {
				*out = append(*out, v.Value)
			}
		case *parser.List:
			if pathProps[p.Name] {
				for _, e := range v.Values {
					if s, ok := e.Eval().(*parser.String); ok {
						*out = append(*out, s.Value)
					}
				}
			}
		}
	}
}

// Soong's test configuration takes a missing file for granted; this does not.
func TestEveryPathMatchesAFile(t *testing.T) {
	root := sourceDir(t)
	modules := parseModules(t, root, blueprintFiles(t, root))
	checked := 0
	for name, m := range modules {
		var ps []string
		paths(m.props, &ps)
		for _, p := range ps {
			if strings.HasPrefix(p, ":") {
				continue // a module reference: Soong resolves it
			}
			full := filepath.Join(root, m.dir, p)
			checked++
			if pathtools.IsGlob(p) {
				matches, _, err := pathtools.Glob(full, nil, pathtools.FollowSymlinks)
				if err != nil || len(matches) == 0 {
					t.Errorf("%s: module %s: glob %q matches no file", m.file, name, p)
				}
			} else if _, err := os.Stat(full); err != nil {
				t.Errorf("%s: module %s: %q does not exist", m.file, name, p)
			}
		}
	}
	t.Logf("%d paths and globs of %d modules checked against the tree", checked, len(modules))
}

// The sources that make up a module: its own, its defaults', filegroups it
// names, and those of the static modules it takes whole.
func sourcesOf(t *testing.T, modules map[string]module, name string, out map[string]bool) {
	m, ok := modules[name]
	if !ok {
		t.Errorf("module %s is not in the tree's Android.bp files", name)
		return
	}
	for _, d := range listProp(m.props, "defaults") {
		if dm, ok := modules[d]; ok {
			for _, s := range listProp(dm.props, "srcs") {
				out[filepath.Join(dm.dir, s)] = true
			}
		}
	}
	for _, s := range listProp(m.props, "srcs") {
		if strings.HasPrefix(s, ":") {
			sourcesOf(t, modules, s[1:], out)
		} else {
			out[filepath.Join(m.dir, s)] = true
		}
	}
	for _, lib := range listProp(m.props, "whole_static_libs") {
		sourcesOf(t, modules, lib, out)
	}
}

func TestLibrarySourcesAreCMakes(t *testing.T) {
	list := *cmakeSourcesFlag
	if list == "" {
		t.Skip("no -cmake-sources (ctest gives the CMake build's list)")
	}
	root := sourceDir(t)
	f, err := os.Open(list)
	if err != nil {
		t.Fatal(err)
	}
	defer f.Close()
	cmake := map[string]map[string]bool{}
	scan := bufio.NewScanner(f)
	for scan.Scan() {
		fields := strings.Fields(scan.Text())
		if len(fields) != 2 {
			continue
		}
		rel, err := filepath.Rel(root, fields[1])
		if err != nil {
			t.Fatal(err)
		}
		if cmake[fields[0]] == nil {
			cmake[fields[0]] = map[string]bool{}
		}
		cmake[fields[0]][rel] = true
	}
	if len(cmake) == 0 {
		t.Fatalf("%s lists no sources", list)
	}

	modules := parseModules(t, root, blueprintFiles(t, root))
	for name, want := range cmake {
		have := map[string]bool{}
		sourcesOf(t, modules, name, have)
		var onlyCMake, onlyBp []string
		for s := range want {
			if !have[s] {
				onlyCMake = append(onlyCMake, s)
			}
		}
		for s := range have {
			if !want[s] {
				onlyBp = append(onlyBp, s)
			}
		}
		sort.Strings(onlyCMake)
		sort.Strings(onlyBp)
		for _, s := range onlyCMake {
			t.Errorf("%s: %s is built by CMake but by no Android.bp module of it", name, s)
		}
		for _, s := range onlyBp {
			t.Errorf("%s: %s is in its Android.bp modules but not in the CMake build", name, s)
		}
		if len(onlyCMake)+len(onlyBp) == 0 {
			t.Logf("%s: its %d source file(s) are the CMake build's", name, len(want))
		}
	}
}

// The ReadFile stand-in links as the device's library: its output and
// SONAME are libreadfile.so, libcommunication links it, and nothing
// installs it, so the device's libreadfile answers at run time.
func TestReadFileStandInLinksAsTheDevicesLibrary(t *testing.T) {
	root := sourceDir(t)
	ctx, _ := prepareSoong(t, root, blueprintFiles(t, root), t.TempDir())
	if t.Failed() {
		return
	}
	shared := func(name string) android.TestingModule {
		for _, v := range ctx.ModuleVariantsForTests(name) {
			if strings.HasPrefix(v, "android_vendor") && strings.HasSuffix(v, "_shared") {
				return ctx.ModuleForTests(name, v)
			}
		}
		t.Fatalf("%s has no vendor shared variant", name)
		return android.TestingModule{}
	}
	standIn := shared("libcommunication_readfile")
	link := standIn.Rule("ld")
	if link.Output.Base() != "libreadfile.so" || !strings.Contains(link.Args["ldFlags"], "-Wl,-soname,libreadfile.so") {
		t.Errorf("the stand-in links %s with %q: want libreadfile.so, SONAME libreadfile.so", link.Output, link.Args["ldFlags"])
	}
	for _, out := range standIn.AllOutputs() {
		if strings.Contains(out, "/target/product/") {
			t.Errorf("the stand-in is installed: %s", out)
		}
	}
	// A shared library links through its table of contents, beside it.
	toc := filepath.Join(filepath.Dir(filepath.Dir(link.Output.String())), "libreadfile.so.toc")
	inputs := shared("libcommunication").Rule("ld").Implicits.Strings()
	found := false
	for _, in := range inputs {
		found = found || in == toc
	}
	if !found {
		t.Errorf("libcommunication does not link %s: %q", toc, inputs)
	}
}
