#!/usr/bin/env bash
# The package version that Soong gives the tools (COMM_PACKAGE_VERSION in
# the Android.bp defaults) is the CMake project's.
# usage: check_package_version.sh ANDROID_BP VERSION
set -euo pipefail
bp=$1 version=$2
have=$(sed -n 's/.*"-DCOMM_PACKAGE_VERSION=\\"\([^\\]*\)\\"".*/\1/p' "$bp")
if [ "$have" != "$version" ]; then
  echo "$bp defines COMM_PACKAGE_VERSION as '${have}', the project's version is $version:"
  echo "change project(VERSION) in CMakeLists.txt and the define in $bp together"
  exit 1
fi
echo "COMM_PACKAGE_VERSION $version in $bp and CMakeLists.txt"
