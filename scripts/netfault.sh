#!/usr/bin/env bash
# Builds the dev preset and runs the network-fault tests (tests/netfault/) on their own: the
# camera server and the library's caller in two network namespaces, with the link between them
# delayed and lossy, partitioned, and removed. Needs root (namespaces, tap devices, nftables).
#
#   scripts/netfault.sh                              every case
#   scripts/netfault.sh --gtest_filter=*Partition*   options go to the test program
#
# The test command runs the same tests through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "scripts/netfault.sh builds network namespaces: run it as root" >&2
    exit 1
fi

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target netfault_tests
exec build/dev/bin/netfault_tests "$@"
