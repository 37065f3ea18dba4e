#!/usr/bin/env bash
# Builds the dev preset and runs the network-fault tests (tests/netfault/) on their own: the
# camera server and the library's caller in two network namespaces, with the link between them
# delayed and lossy, partitioned, and removed. Needs root (namespaces, tap devices, nftables).
#
#   scripts/netfault.sh                   every case, the long partitions against a 4 s time-out
#   scripts/netfault.sh --full-timeout    the same against the library's own 60 s time-out
#                                         (about ten minutes; not part of the test command)
#   scripts/netfault.sh --gtest_filter=*Events*   options after these go to the test program
#
# The test command runs the same tests through ctest, with the short time-out.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--full-timeout" ]; then
    export NETFAULT_TIMEOUT_MS=60000
    shift
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "scripts/netfault.sh builds network namespaces: run it as root" >&2
    exit 1
fi

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target netfault_tests
exec build/dev/bin/netfault_tests "$@"
