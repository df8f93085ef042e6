#!/usr/bin/env python3
"""Writes a ninja file that compiles bionic's static libc from its Android.bp.

usage: plan.py ARCH LIBC_DIR SHIM_DIR GEN_DIR OBJ_DIR CLANG OUT.ninja

Follows the "libc" module's static variant as the Android build does:
defaults, whole_static_libs, the static:{} variant, arch:{ARCH},
multilib:{lib64} and the device targets (android, bionic, android_ARCH). The modules that live
outside bionic's libc/ folder are left out, and the shim folder stands in
for what libc.a needs from them (see shim/README). Prints what it left out.
"""
import json
import os
import re
import sys

ARCHES = {
    "x86_64": ("x86_64-linux-android10000", "asm-x86"),
    "arm64": ("aarch64-linux-android10000", "asm-arm64"),
}

# Files whose inputs lie outside bionic (cutils/trace.h, the property
# parser, the generated AID table, gwp_asan): the shim defines what
# libc.a needs of them.
SKIP = {
    "bionic/gwp_asan_wrappers.cpp",
    "bionic/bionic_systrace.cpp",
    "bionic/grp_pwd.cpp",
    "bionic/system_property_api.cpp",
}

# ---- a small reader of Blueprint files
TOKEN = re.compile(r'"(?:[^"\\\n]|\\.)*"|//[^\n]*|/\*.*?\*/|[A-Za-z_][A-Za-z0-9_]*|\+=|-?\d+|[{}\[\]:,=+()]', re.S)


class Reader:
    def __init__(self, text):
        self.toks = [t for t in TOKEN.findall(text) if not t.startswith(("//", "/*"))]
        self.pos = 0
        self.vars = {}

    def peek(self):
        return self.toks[self.pos] if self.pos < len(self.toks) else None

    def take(self):
        self.pos += 1
        return self.toks[self.pos - 1]

    def value(self):
        v = self.atom()
        while self.peek() == "+":
            self.take()
            w = self.atom()
            v = {**v, **w} if isinstance(v, dict) else v + w
        return v

    def atom(self):
        t = self.take()
        if t.startswith('"'):
            return json.loads(t)
        if t == "[":
            items = []
            while self.peek() != "]":
                items.append(self.value())
                if self.peek() == ",":
                    self.take()
            self.take()
            return items
        if t == "{":
            return self.body()
        if t in ("true", "false"):
            return t == "true"
        if re.fullmatch(r"-?\d+", t):
            return int(t)
        if self.peek() == "(":  # select(...) and the like: not used by libc's static build
            depth = 0
            while True:
                x = self.take()
                depth += x == "("
                depth -= x == ")"
                if depth == 0:
                    return []
        return self.vars[t]

    def body(self):
        props = {}
        while self.peek() != "}":
            key = self.take()
            if self.take() not in (":", "="):
                raise SyntaxError("property " + key)
            props[key] = self.value()
            if self.peek() == ",":
                self.take()
        self.take()
        return props

    def modules(self):
        mods = []
        while self.peek() is not None:
            name = self.take()
            op = self.take()
            if op == "=":
                self.vars[name] = self.value()
            elif op == "+=":
                self.vars[name] = self.vars[name] + self.value()
            elif op == "{":
                m = self.body()
                m["_type"] = name
                mods.append(m)
            else:
                raise SyntaxError("at " + name)
        return mods


LISTS = ("srcs", "exclude_srcs", "cflags", "conlyflags", "cppflags", "asflags",
         "local_include_dirs", "export_include_dirs", "whole_static_libs", "defaults")


def merge(into, props, arch):
    for key in LISTS:
        if isinstance(props.get(key), list):
            into.setdefault(key, []).extend(props[key])
    for sub in (props.get("static"), props.get("arch", {}).get(arch), props.get("multilib", {}).get("lib64")):
        if isinstance(sub, dict):
            merge(into, sub, arch)
    for target in ("android", "bionic", "android_" + arch):
        sub = props.get("target", {}).get(target)
        if isinstance(sub, dict):
            merge(into, sub, arch)


def flatten(mods, name, arch):
    out = {}
    for d in mods[name].get("defaults", []):
        if d in mods:
            for key, vals in flatten(mods, d, arch).items():
                if key != "defaults":
                    out.setdefault(key, []).extend(vals)
    merge(out, mods[name], arch)
    return out


def main():
    arch, libc, shim, gen, obj, clang, out = sys.argv[1:8]
    target, asm = ARCHES[arch]
    text = open(os.path.join(libc, "Android.bp")).read()
    mods = {}
    for m in Reader(text).modules():
        if m["_type"].startswith(("cc_", "filegroup")) and m["_type"] not in ("cc_library_host_static",):
            mods.setdefault(m.get("name", ""), m)

    libs, missing, order = {}, [], []

    def walk(name):
        if name in libs or name in missing:
            return
        if name not in mods:
            missing.append(name)
            return
        libs[name] = flatten(mods, name, arch)
        order.append(name)
        for w in libs[name].get("whole_static_libs", []):
            walk(w)

    walk("libc")
    missing.remove("libasync_safe")
    # async_safe has an Android.bp of its own; libc.a carries it.
    libs["libasync_safe"] = {"srcs": ["async_safe/async_safe_log.cpp"], "cflags": ["-D_LIBC=1"]}
    order.append("libasync_safe")

    def expand(srcs):
        files = []
        for s in srcs:
            if s == ":libc_ldexp_srcs":
                continue  # libm's scalbn as ldexp: the shim's ldexp.c
            if s.startswith(":syscalls-"):
                files.append(os.path.join(gen, "syscalls-%s.S" % arch))
            elif s.startswith(":"):
                if s[1:] in mods and mods[s[1:]]["_type"] == "filegroup":
                    files += expand(mods[s[1:]].get("srcs", []))
                else:
                    missing.append(s)
            elif "*" in s:
                import glob
                files += sorted(os.path.relpath(p, libc) for p in glob.glob(os.path.join(libc, s), recursive=True))
            else:
                files.append(s)
        return files

    inc = os.path.join(libc, "include")
    common = ["--target=" + target, "-nostdlibinc", "-fPIE", "-O2", "-g0",
              "-ffunction-sections", "-fdata-sections", "-fno-exceptions", "-funwind-tables",
              "-isystem", inc, "-isystem", libc + "/kernel/uapi", "-isystem", libc + "/kernel/uapi/" + asm,
              "-isystem", libc + "/kernel/android/scsi", "-isystem", libc + "/kernel/android/uapi",
              "-I", libc, "-I", libc + "/async_safe/include", "-I", libc + "/platform",
              "-I", libc + "/system_properties/include", "-I", shim + "/include"]
    tail = ["-Wno-error", "-Wno-unknown-warning-option", "-Wno-unused-command-line-argument"]

    def split(flags):
        # Soong passes "-include file" as one flag.
        res = []
        for f in flags:
            res += f.split(" ", 1) if f.startswith("-include ") else [f]
        return res

    def q(args):
        return " ".join("'%s'" % a.replace("$", "$$") for a in args)

    rules, objs = [], []
    for name in order:
        lib = libs[name]
        exclude = set(lib.get("exclude_srcs", []))
        incs = sum((["-I", os.path.join(libc, d)] for d in lib.get("local_include_dirs", []) +
                    lib.get("export_include_dirs", [])), [])
        for src in expand(lib.get("srcs", [])):
            if src in exclude or src in SKIP:
                continue
            path = src if os.path.isabs(src) else os.path.join(libc, src)
            ext = os.path.splitext(src)[1]
            flags = common + incs + lib.get("cflags", [])
            if ext == ".c":
                flags = ["-x", "c"] + flags + lib.get("conlyflags", [])
            elif ext in (".cpp", ".cc"):
                flags = flags + ["-std=gnu++20", "-fno-rtti"] + lib.get("cppflags", [])
            elif ext == ".S":
                flags = flags + ["-D__ASSEMBLY__"] + lib.get("asflags", [])
            else:
                continue
            o = os.path.join(obj, name, os.path.basename(os.path.dirname(src)) + "_" + os.path.basename(src) + ".o")
            rules.append((path, o, split(flags) + tail))
    shim_cxx = ["-std=gnu++20", "-fno-rtti", "-D_LIBC=1", "-I", libc + "/bionic"]
    shim_c = ["-x", "c", "-std=gnu11", "-ffreestanding", "-fno-builtin"]
    shim_srcs = [("stubs.cpp", shim_cxx), ("ldexp.c", shim_c)]
    shim_srcs.append(("string_arm64.c" if arch == "arm64" else "string_x86_64.c", shim_c))
    for f, extra in shim_srcs:
        rules.append((os.path.join(shim, "src", f), os.path.join(obj, "shim", f + ".o"), common + extra + tail))

    seen = set()
    with open(out, "w") as n:
        n.write("rule cc\n  command = %s $flags -MD -MF $out.d -c $in -o $out\n  depfile = $out.d\n  deps = gcc\n" % clang)
        n.write("  description = CC $in\n")
        for src, o, flags in rules:
            while o in seen:
                o = o[:-2] + "_.o"
            seen.add(o)
            objs.append(o)
            n.write("build %s: cc %s\n  flags = %s\n" % (o, src, q(flags)))
        n.write("build all: phony %s\ndefault all\n" % " ".join(objs))
    with open(out + ".objects", "w") as f:
        f.write("\n".join(objs) + "\n")
    print("%d files from %d modules; outside bionic, left to the shim or out: %s" %
          (len(rules), len(order), " ".join(sorted(set(missing)))))


if __name__ == "__main__":
    main()
