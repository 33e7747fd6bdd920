#!/usr/bin/env bash
# Installs what building, running and testing the console needs, when it is missing.
# Sourced by run.sh and test.sh; safe to run again.
set -euo pipefail

TARV_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools
  libssl-dev openssl libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  runit util-linux procps iproute2
  dovecot-imapd dovecot-pop3d python3 python3-aiosmtpd
  xvfb xauth fonts-dejavu-core
  gammu
  lintian desktop-file-utils libxml2-utils systemd dpkg-dev
  php-cgi
  mobile-broadband-provider-info
)

tarv_install_packages() {
  local missing=()
  local package
  for package in "${TARV_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# tarv_build DIR [cmake options...]: configure (once) and build into DIR.
tarv_build() {
  local dir=$1
  shift
  local launcher=()
  # A compiler cache, when the machine has one, makes rebuilds in several work trees cheap.
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$TARV_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

TARV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
