#!/usr/bin/env bash
# Installs the packages the build needs when they are missing (as root with apt-get);
# otherwise names them. Sourced by the other scripts; prints only to standard error.

# veltrane_missing PACKAGE...: prints those not installed, one line, space-separated.
veltrane_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  echo "${missing[*]}"
}

veltrane_need() {
  local missing
  read -r -a missing <<< "$(veltrane_missing "$@")"
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing ${missing[*]} ..." >&2
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >&2 || {
      echo "Could not install: ${missing[*]}" >&2; return 1; }
  else
    echo "Missing packages: ${missing[*]}. Install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}

VELTRANE_BUILD_PACKAGES=(cmake g++ make pkg-config libgtest-dev nlohmann-json3-dev libcpp-httplib-dev libboost-dev
  libxxhash-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev python3)
# Wanted by some tests (an independent oracle, a GUI adapter, the web page's browser test
# through Chromium and Selenium, the cluster's Dask and Tornado); they skip when it is missing.
# "scripts/test --optional" installs them.
VELTRANE_TEST_OPTIONAL_PACKAGES=(libgaviotatb1 polyglot chromium chromium-driver python3-selenium python3-distributed python3-tornado)

# veltrane_build DIR TYPE [cmake args...]: configure and build into DIR; with
# VELTRANE_TARGET set, only that target. One folder has one configuration, so the scripts
# that share a folder pass it the same options and never undo each other's build.
veltrane_build() {
  local dir=$1 type=$2
  shift 2
  cmake -S "$VELTRANE_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >&2 &&
    cmake --build "$dir" -j "$(nproc)" ${VELTRANE_TARGET:+--target "$VELTRANE_TARGET"} >&2
}
