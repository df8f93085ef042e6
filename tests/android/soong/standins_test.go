// Stand-ins for the module types that AOSP trees have and Debian's 2020
// Soong snapshot lacks: package with default_applicable_licenses, license
// and license_kind. They take the properties AOSP's take and depend on what
// they name, so a misspelt licence or licence kind is an undefined module,
// as it is in AOSP.
package soong

import (
	"android/soong/android"

	"github.com/google/blueprint"
	"github.com/google/blueprint/proptools"
)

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
