#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are present.
# As root the missing ones are installed; otherwise the command to run is shown.
set -euo pipefail
# ncurses-bin: infocmp for the end-to-end tests; clang and libclang-rt-dev:
# the fuzz run; socat: the README's serial example and the station's serial
# device test; lintian, dpkg-dev (dpkg-shlibdeps) and man-db: the install and
# package stages; libcurl, nlohmann-json, sqlite and openssl: the station's
# USPS bridge and its test fixture; cairo, fontconfig (through pkg-config)
# and the URW fonts: the envelope as PDF and PNG, libpng-dev and zlib1g-dev:
# its PNG writer; poppler-utils: reading
# that PDF back in tests; libzint-dev: the Intelligent Mail barcode, and
# zint, the encoder its tests compare with; systemd (systemd-analyze) and
# adduser: the package stage verifies the service's unit and installs the
# package, whose scripts make its user, into a root copied from this machine;
# cups and printer-driver-cups-pdf: the test that prints through a CUPS of
# its own; clang-format: make check.
need=(cmake g++ ninja-build pkg-config libncurses-dev libgtest-dev tmux clang libclang-rt-dev python3 ncurses-bin
      socat lintian dpkg-dev man-db libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev openssl
      libcairo2-dev libfontconfig-dev libpng-dev zlib1g-dev fontconfig fonts-urw-base35 poppler-utils libzint-dev zint
      systemd adduser cups printer-driver-cups-pdf clang-format)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
