#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror
else
    find include src server modeldata tools tests bench fuzz python -name '*.cpp' -o -name '*.h' 2>/dev/null |
        tr '\n' '\0' | xargs -0 -r clang-format --dry-run -Werror
fi
