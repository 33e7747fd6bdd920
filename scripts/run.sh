#!/usr/bin/env bash
# Builds the console and runs it on the embedded default site (the portable tree beside the
# executable), with the simulated gateway services.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tarv_install_packages
tarv_build "$TARV_ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$TARV_ROOT/build/release/bin/tarvsms-console" "$@"
