#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the
# demo need, host and AArch64. It looks first and needs root only when
# something is missing, so a normal user runs it (and the test command)
# once everything is there.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

# need_root WHAT: stops unless running as root, saying what is missing.
need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: $1; run it as root (sudo bash cmake/install-deps.sh) to install" >&2
    exit 1
  fi
}

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  need_root "the arm64 architecture is not added to dpkg"
  dpkg --add-architecture arm64
fi

host_pkgs=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev lld-14 libc++-14-dev clang-13 clang-format-14
  clang-16 lld-16 libclang-rt-16-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsafec-dev libstb-dev libfmt-dev libdouble-conversion-dev
  g++-aarch64-linux-gnu qemu-user binutils-aarch64-linux-gnu
  util-linux mandoc python3-matplotlib
  dpkg-dev file
  musl-tools blueprint-tools golang-go golang-android-soong-dev
  golang-github-google-blueprint-dev golang-github-golang-protobuf-1-3-dev
)
arm_pkgs=(
  libc6:arm64 libstdc++6:arm64 musl-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
)

missing=()
for p in "${host_pkgs[@]}" "${arm_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  need_root "missing ${missing[*]}"
  echo "install-deps: installing ${missing[*]}"
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- liblog 1:34 from bookworm-backports
# The tools use the released logger API (struct __android_log_message,
# Android 11), which Debian ships from liblog 1:34 on, in bookworm-backports
# only. The suite is added to the machine's own Debian entry, so the mirror
# stays the one the machine already uses; both architectures move together
# (the -dev package is Multi-Arch: same).
liblog_pkgs=(android-liblog-dev:amd64 android-liblog-dev:arm64)
liblog_old=()
for p in "${liblog_pkgs[@]}"; do
  v=$(dpkg-query -W -f='${Status} ${Version}' "$p" 2>/dev/null || true)
  [[ $v == "install ok installed 1:34"* ]] || liblog_old+=("$p")
done
if [ "${#liblog_old[@]}" -gt 0 ]; then
  need_root "liblog 1:34 (bookworm-backports) is missing: ${liblog_old[*]}"
  if ! grep -qsE '[[:space:]]bookworm-backports([[:space:]]|$)' /etc/apt/sources.list \
       /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
    sources=/etc/apt/sources.list.d/debian.sources
    if ! grep -qsE '^Suites:(.*[[:space:]])?bookworm([[:space:]]|$)' "$sources"; then
      echo "install-deps: no Debian bookworm entry in $sources to add bookworm-backports to" >&2
      exit 1
    fi
    echo "install-deps: adding bookworm-backports to $sources"
    awk '/^Suites:/ {
           base = 0; has = 0
           for (i = 2; i <= NF; i++) { if ($i == "bookworm") base = 1; if ($i == "bookworm-backports") has = 1 }
           if (base && !has) $0 = $0 " bookworm-backports"
         }
         { print }' "$sources" >"$sources.new"
    cat "$sources.new" >"$sources" && rm -f "$sources.new"
  fi
  apt-get update -q
  # An upgrade in place from bookworm's 1:29: 1:34's library and -dev
  # packages each Break the other's versions before 1:33 (a file moved
  # between them), and with both architectures installed dpkg finds no
  # order to unpack the four in. The same run resolves every Break it
  # crosses.
  upgrade=()
  for v in $(dpkg-query -W -f='${Version}\n' android-liblog 2>/dev/null || true); do
    if dpkg --compare-versions "$v" lt 1:33; then upgrade=(-o Dpkg::Options::=--force-breaks); fi
  done
  apt-get install -y -q --no-install-recommends "${upgrade[@]}" "${liblog_pkgs[@]/%//bookworm-backports}"
fi
# --- end of liblog 1:34
