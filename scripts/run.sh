#!/usr/bin/env bash
# Builds the console and runs it on the embedded default site (the portable tree beside the
# executable), with the simulated gateway services installed under runit the way the console
# installs services. Without a display the console renders every page and dialog to PNG files and
# prints where they are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
tarv_install_packages
tarv_build "$TARV_ROOT/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
bin="$TARV_ROOT/build/release/bin"
"$bin/tarvsms-console" -INSTALLSERVICE -QUIET
exec "$bin/tarvsms-console"
