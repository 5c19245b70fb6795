#!/usr/bin/env bash
# Installs the Debian packages the build needs, or says how to. Where there
# is no dpkg (not Debian or Ubuntu) nothing is checked: CMake looks for
# what it needs and says what is missing.
set -u
if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "deps: no dpkg here, so the packages are not checked (needed: CMake, a C++20 compiler, SDL2's development files)." >&2
    exit 0
fi
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
    echo "apt-get could not install: ${missing[*]}" >&2; exit 1; }
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
