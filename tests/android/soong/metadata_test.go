// What an AOSP reviewer looks for in a drop into a vendor tree, beyond what
// Soong itself refuses: a licence on every file, names that stay unique,
// tests in a suite, fuzz targets with a fuzz_config, and a TEST_MAPPING
// whose tests exist.
package soong

import (
	"encoding/json"
	"os"
	"path/filepath"
	"sort"
	"strings"
	"testing"

	"github.com/google/blueprint/parser"
)

// Module names that are not the project's prefix and keep their names: the
// device's own library (an integrator leaves ours out) and the two
// programs, which are installed under these names.
var unprefixed = map[string]bool{"libreadfile": true, "commcmd": true, "commsim": true}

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
		switch m.typ {
		case "cc_test":
			tests[name] = true
			if l, ok := inherited(modules, m, "test_suites").(*parser.List); !ok || len(l.Values) == 0 {
				t.Errorf("%s: test %s is in no test_suites", m.file, name)
			}
		case "cc_fuzz":
			if _, ok := inherited(modules, m, "fuzz_config").(*parser.Map); !ok {
				t.Errorf("%s: fuzz target %s has no fuzz_config", m.file, name)
			}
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
	if len(mapping["presubmit"]) == 0 {
		t.Errorf("TEST_MAPPING: no presubmit tests")
	}
	var listed []string
	for group, entries := range mapping {
		for _, e := range entries {
			if !tests[e.Name] {
				t.Errorf("TEST_MAPPING: %s: %q is not a cc_test of the tree", group, e.Name)
			}
			listed = append(listed, e.Name)
		}
	}
	sort.Strings(listed)
	t.Logf("%d Android.bp files licensed; TEST_MAPPING lists %d of %d tests", len(files), len(listed), len(tests))
}
