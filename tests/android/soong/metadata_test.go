// What an AOSP reviewer looks for in a drop into a vendor tree, beyond what
// Soong itself refuses: a licence on every file and the files beside it,
// names that stay unique, visibility that holds wherever the tree sits,
// tests in the suite their needs call for, carrying what they test and
// run, fuzz targets that triage can route, and a TEST_MAPPING that names
// every test once, in its group.
package soong

import (
	"encoding/json"
	"os"
	"path/filepath"
	"regexp"
	"sort"
	"strings"
	"testing"

	"github.com/google/blueprint/parser"
)

// Module names that are not the project's prefix and keep their names: the
// two programs, which are installed under these names.
var unprefixed = map[string]bool{"commcmd": true, "commsim": true}

// What the project delivers, visible to all; every other module is
// internal and says who may use it.
var delivered = map[string]bool{
	"libcommunication": true, "commcmd": true, "commsim": true, "libcommunication_commsim_sample_replies": true,
}

// inherited is the property as the module has it, its own or its defaults'
// (nearest first).
func inherited(modules map[string]module, m module, name string) parser.Expression {
	if v := prop(m.props, name); v != nil {
		return v
	}
	for _, d := range listProp(m.props, "defaults") {
		if dm, ok := modules[d]; ok {
			if v := inherited(modules, dm, name); v != nil {
				return v
			}
		}
	}
	return nil
}

func TestAospMetadata(t *testing.T) {
	root := sourceDir(t)
	files := blueprintFiles(t, root)
	modules := parseModules(t, root, files)
	for _, rel := range files {
		p, ok := modules["//"+filepath.Dir(rel)]
		if !ok || len(listProp(p.props, "default_applicable_licenses")) == 0 {
			t.Errorf("%s: no package module with default_applicable_licenses", rel)
		}
	}

	tests := map[string]bool{}
	for name, m := range modules {
		if m.typ != "package" && !unprefixed[name] && !strings.HasPrefix(name, "libcommunication") {
			t.Errorf("%s: module %s: not named with the project's prefix (libcommunication)", m.file, name)
		}
		if m.typ == "cc_test" {
			tests[name] = true
		}
	}
	t.Logf("%d Android.bp files licensed, %d tests", len(files), len(tests))
}

// collected is the list property as Soong applies it: the module's own
// values and those of its defaults, all of them.
func collected(modules map[string]module, m module, name string) []string {
	out := listProp(m.props, name)
	for _, d := range listProp(m.props, "defaults") {
		if dm, ok := modules[d]; ok {
			out = append(out, collected(modules, dm, name)...)
		}
	}
	return out
}

func inheritedBool(modules map[string]module, m module, name string) bool {
	b, ok := inherited(modules, m, name).(*parser.Bool)
	return ok && b.Value
}

// OWNERS, METADATA and MODULE_LICENSE_APACHE2 beside LICENSE, as a project
// of a vendor tree has them; METADATA's version is the package version of
// the Android.bp defaults (android.package_version holds that to CMake's).
func TestFilesBesideLicense(t *testing.T) {
	root := sourceDir(t)
	read := func(name string) string {
		text, err := os.ReadFile(filepath.Join(root, name))
		if err != nil {
			t.Errorf("%s: %v", name, err)
		}
		return string(text)
	}
	if text := read("MODULE_LICENSE_APACHE2"); strings.TrimSpace(text) != "" {
		t.Errorf("MODULE_LICENSE_APACHE2: a marker, empty; it holds %q", text)
	}
	owners := 0
	for _, line := range strings.Split(read("OWNERS"), "\n") {
		if line = strings.TrimSpace(line); line != "" && !strings.HasPrefix(line, "#") {
			if !regexp.MustCompile(`^[^@\s]+@[^@\s]+$`).MatchString(line) {
				t.Errorf("OWNERS: %q is not an address", line)
			}
			owners++
		}
	}
	if owners == 0 {
		t.Errorf("OWNERS names no one")
	}

	metadata := read("METADATA")
	version := regexp.MustCompile(`-DCOMM_PACKAGE_VERSION=\\"([^\\]+)\\"`).FindStringSubmatch(read("Android.bp"))
	if version == nil {
		t.Fatalf("Android.bp: no COMM_PACKAGE_VERSION")
	}
	for _, want := range []string{
		`name: "libcommunication"`, "license_type: NOTICE", `version: "` + version[1] + `"`,
	} {
		if !strings.Contains(metadata, want) {
			t.Errorf("METADATA: no %s", want)
		}
	}
}

// Visibility: every internal module says who may use it, with a rule that
// holds wherever the tree sits (a package path from the top of the source
// tree would name one place only) and is narrower than everyone.
func TestInternalModulesHaveVisibility(t *testing.T) {
	root := sourceDir(t)
	modules := parseModules(t, root, blueprintFiles(t, root))
	portable := map[string]bool{":__subpackages__": true, ":__pkg__": true, "//visibility:private": true}
	checked := 0
	for name, m := range modules {
		if m.typ == "package" || delivered[name] {
			continue
		}
		property := "visibility"
		if m.typ == "cc_defaults" {
			property = "defaults_visibility"
		}
		rules := collected(modules, m, property)
		if m.typ == "cc_defaults" {
			rules = listProp(m.props, property) // not inherited
		}
		if len(rules) == 0 {
			t.Errorf("%s: internal module %s has no %s", m.file, name, property)
		}
		for _, r := range rules {
			if !portable[r] {
				t.Errorf("%s: module %s: %s rule %q: want one of :__subpackages__, :__pkg__, //visibility:private",
					m.file, name, property, r)
			}
		}
		checked++
	}
	t.Logf("%d internal modules, each visible to the project's packages alone", checked)
}

var (
	// An absolute path handed to a test: a file of the image, not of the test.
	absolutePathFlag = regexp.MustCompile(`^-D\w+="/`)
)

// Tests: general-tests for those that need nothing of the device,
// device-tests (alone) for those that enter a private mount namespace as
// root for the servers' fixed paths. Each carries what it tests (the
// library's static parts, not the installed libcommunication) and what it
// runs (data_bins and data, with paths relative to the test, not required
// and /vendor paths). TEST_MAPPING names every test once: the hermetic ones
// in presubmit, the root and program ones in postsubmit.
func TestTestsAndTheirMapping(t *testing.T) {
	root := sourceDir(t)
	modules := parseModules(t, root, blueprintFiles(t, root))
	wantGroup := map[string]string{}
	for name, m := range modules {
		if m.typ != "cc_test" {
			continue
		}
		root, bins := inheritedBool(modules, m, "require_root"), collected(modules, m, "data_bins")
		suite := "general-tests"
		if root {
			suite = "device-tests"
		}
		if suites := collected(modules, m, "test_suites"); len(suites) != 1 || suites[0] != suite {
			t.Errorf("%s: test %s: test_suites %q, want [%q]", m.file, name, suites, suite)
		}
		for _, lib := range collected(modules, m, "shared_libs") {
			if lib == "libcommunication" {
				t.Errorf("%s: test %s links the installed libcommunication: link its static parts", m.file, name)
			}
		}
		if req := collected(modules, m, "required"); len(req) > 0 {
			t.Errorf("%s: test %s: required %q installs with the image, not with the test: data_bins or data", m.file, name, req)
		}
		for _, bin := range bins {
			if b, ok := modules[bin]; !ok || b.typ != "cc_binary" {
				t.Errorf("%s: test %s: data_bins %q is not a cc_binary of the tree", m.file, name, bin)
			}
		}
		for _, f := range collected(modules, m, "cflags") {
			if absolutePathFlag.MatchString(f) {
				t.Errorf("%s: test %s: %s names a fixed path: give one relative to the test (data, data_bins)", m.file, name, f)
			}
		}
		wantGroup[name] = "presubmit"
		if root || len(bins) > 0 {
			wantGroup[name] = "postsubmit"
		}
	}

	text, err := os.ReadFile(filepath.Join(root, "TEST_MAPPING"))
	if err != nil {
		t.Fatal(err)
	}
	var mapping map[string][]struct {
		Name string `json:"name"`
	}
	if err := json.Unmarshal(text, &mapping); err != nil {
		t.Fatalf("TEST_MAPPING: %v", err)
	}
	seen := map[string]string{}
	for group, entries := range mapping {
		if group != "presubmit" && group != "postsubmit" {
			t.Errorf("TEST_MAPPING: group %q: want presubmit and postsubmit alone", group)
		}
		for _, e := range entries {
			want, ok := wantGroup[e.Name]
			switch {
			case !ok:
				t.Errorf("TEST_MAPPING: %s: %q is not a cc_test of the tree", group, e.Name)
			case seen[e.Name] != "":
				t.Errorf("TEST_MAPPING: %q is in %s and again in %s", e.Name, seen[e.Name], group)
			case want != group:
				t.Errorf("TEST_MAPPING: %q is in %s, want %s", e.Name, group, want)
			}
			seen[e.Name] = group
		}
	}
	var missing []string
	for name := range wantGroup {
		if seen[name] == "" {
			missing = append(missing, name)
		}
	}
	sort.Strings(missing)
	for _, name := range missing {
		t.Errorf("TEST_MAPPING: %s is in no group (want %s)", name, wantGroup[name])
	}
	t.Logf("TEST_MAPPING: %d tests, each once and in its group", len(seen))
}

// fuzzConfig is the fuzz_config as Soong applies it: the module's fields
// over its defaults'.
func fuzzConfig(modules map[string]module, m module, out map[string]parser.Expression) {
	for _, d := range listProp(m.props, "defaults") {
		if dm, ok := modules[d]; ok {
			fuzzConfig(modules, dm, out)
		}
	}
	if c, ok := prop(m.props, "fuzz_config").(*parser.Map); ok {
		for _, p := range c.Properties {
			out[p.Name] = p.Value.Eval()
		}
	}
}

// The values that triage takes for the fields with a fixed set.
var fuzzConfigValues = map[string][]string{
	"vector":            {"local_no_privileges_required", "local_privileges_required", "remote"},
	"service_privilege": {"privileged", "unprivileged", "constrained", "trusted_application"},
	"users":             {"single_user", "multi_user"},
}

// Fuzz targets: a fuzz_config that routes findings (cc, componentid), says
// what the target fuzzes (description) and from where its input comes
// (vector); service_privilege and users, where given, from their sets.
func TestFuzzTargetsCanBeTriaged(t *testing.T) {
	root := sourceDir(t)
	modules := parseModules(t, root, blueprintFiles(t, root))
	targets := 0
	for name, m := range modules {
		if m.typ != "cc_fuzz" {
			continue
		}
		targets++
		c := map[string]parser.Expression{}
		fuzzConfig(modules, m, c)
		if l, ok := c["cc"].(*parser.List); !ok || len(l.Values) == 0 {
			t.Errorf("%s: fuzz target %s: fuzz_config has no cc", m.file, name)
		}
		if _, ok := c["componentid"].(*parser.Int64); !ok {
			t.Errorf("%s: fuzz target %s: fuzz_config has no componentid", m.file, name)
		}
		if d, ok := c["description"].(*parser.String); !ok || strings.TrimSpace(d.Value) == "" {
			t.Errorf("%s: fuzz target %s: fuzz_config has no description", m.file, name)
		}
		if _, ok := c["vector"]; !ok {
			t.Errorf("%s: fuzz target %s: fuzz_config has no vector", m.file, name)
		}
		for field, values := range fuzzConfigValues {
			v, given := c[field]
			if !given {
				continue
			}
			if s, ok := v.(*parser.String); !ok || !contains(values, s.Value) {
				t.Errorf("%s: fuzz target %s: fuzz_config %s %s: want one of %q", m.file, name, field, v, values)
			}
		}
	}
	if targets == 0 {
		t.Errorf("no cc_fuzz module in the tree")
	}
}
