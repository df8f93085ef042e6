// Stand-ins for the module types that AOSP trees have and Debian's 2020
// Soong snapshot lacks: package with default_applicable_licenses, license
// and license_kind. They take the properties AOSP's take and depend on what
// they name, so a misspelt licence or licence kind is an undefined module,
// as it is in AOSP. The properties that AOSP's Soong added to existing
// module types since are taken out before the snapshot reads the files
// (newerProperties); metadata_test.go checks them instead.
package soong

import (
	"bytes"

	"android/soong/android"

	"github.com/google/blueprint"
	"github.com/google/blueprint/parser"
	"github.com/google/blueprint/proptools"
)

// Properties of AOSP's current Soong that the snapshot does not know, by
// the property that holds them ("" for the module itself): cc_test's
// data_bins, and the fuzz_config fields that triage reads.
var newerProperties = map[string][]string{
	"":            {"data_bins"},
	"fuzz_config": {"description", "vector", "service_privilege", "users"},
}

func withoutNewerProperties(m *parser.Map) {
	for holder, names := range newerProperties {
		target := m
		if holder != "" {
			p, ok := propOf(m, holder)
			if !ok {
				continue
			}
			if target, ok = p.Value.(*parser.Map); !ok {
				continue
			}
		}
		kept := target.Properties[:0]
		for _, p := range target.Properties {
			if !contains(names, p.Name) {
				kept = append(kept, p)
			}
		}
		target.Properties = kept
	}
}

func propOf(m *parser.Map, name string) (*parser.Property, bool) {
	for _, p := range m.Properties {
		if p.Name == name {
			return p, true
		}
	}
	return nil, false
}

func contains(list []string, s string) bool {
	for _, e := range list {
		if e == s {
			return true
		}
	}
	return false
}

// The file as the snapshot reads it: the same modules without the newer
// properties.
func forSnapshot(rel string, text []byte) ([]byte, error) {
	file, errs := parser.Parse(rel, bytes.NewReader(text), parser.NewScope(nil))
	if len(errs) > 0 {
		return nil, errs[0]
	}
	for _, def := range file.Defs {
		if m, ok := def.(*parser.Module); ok {
			withoutNewerProperties(&m.Map)
		}
	}
	return parser.Print(file)
}

type licenseDepTag struct{ blueprint.BaseDependencyTag }

var licensesTag = licenseDepTag{}

type packageStandIn struct {
	android.ModuleBase
	properties struct {
		Default_visibility          []string
		Default_applicable_licenses []string
	}
}

func (p *packageStandIn) DepsMutator(ctx android.BottomUpMutatorContext) {
	ctx.AddDependency(ctx.Module(), licensesTag, p.properties.Default_applicable_licenses...)
}

func (p *packageStandIn) GenerateAndroidBuildActions(android.ModuleContext) {}

// One package per directory, named after it as Soong names packages.
func packageFactory() android.Module {
	p := &packageStandIn{}
	p.AddProperties(&p.properties)
	android.AddLoadHook(p, func(ctx android.LoadHookContext) {
		ctx.AppendProperties(&struct{ Name *string }{proptools.StringPtr("//" + ctx.ModuleDir())})
	})
	android.InitAndroidModule(p)
	return p
}

type licenseStandIn struct {
	android.ModuleBase
	properties struct {
		License_kinds    []string
		Copyright_notice *string
		Package_name     *string
		License_text     []string `android:"path"`
	}
}

func (l *licenseStandIn) DepsMutator(ctx android.BottomUpMutatorContext) {
	ctx.AddDependency(ctx.Module(), licensesTag, l.properties.License_kinds...)
}

func (l *licenseStandIn) GenerateAndroidBuildActions(ctx android.ModuleContext) {
	if len(l.properties.License_kinds) == 0 {
		ctx.PropertyErrorf("license_kinds", "a license names at least one kind")
	}
	android.PathsForModuleSrc(ctx, l.properties.License_text)
}

func licenseFactory() android.Module {
	l := &licenseStandIn{}
	l.AddProperties(&l.properties)
	android.InitAndroidModule(l)
	return l
}

type licenseKindStandIn struct {
	android.ModuleBase
	properties struct {
		Conditions []string
		Url        *string
	}
}

func (k *licenseKindStandIn) GenerateAndroidBuildActions(android.ModuleContext) {}

func licenseKindFactory() android.Module {
	k := &licenseKindStandIn{}
	k.AddProperties(&k.properties)
	android.InitAndroidModule(k)
	return k
}

func registerStandIns(ctx *android.TestContext) {
	ctx.RegisterModuleType("package", packageFactory)
	ctx.RegisterModuleType("license", licenseFactory)
	ctx.RegisterModuleType("license_kind", licenseKindFactory)
}

// Soong's visibility rules, gathered after the defaults are applied and
// enforced on every dependency, as AOSP's build does. (Its syntax check
// runs before the defaults in AOSP, earlier than the cc test context lets
// a mutator in; metadata_test.go checks the rules' form.)
func registerVisibility(ctx *android.TestContext) {
	ctx.PreArchMutators(android.RegisterVisibilityRuleGatherer)
	ctx.PostDepsMutators(android.RegisterVisibilityRuleEnforcer)
}
