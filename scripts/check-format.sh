#!/usr/bin/env bash
# check-format.sh CLANG_FORMAT MAJOR: every C++ file of the repository is formatted as the
# checked-in .clang-format says, by the clang-format major version it was written for.
set -euo pipefail
tool=$1 want=$2
version=$("$tool" --version | sed -n 's/.*clang-format version \([0-9]*\)\..*/\1/p')
if [ "$version" != "$want" ]; then
  echo "clang-format $want is needed (found: $("$tool" --version)); Debian 12's clang-format is 14" >&2
  exit 1
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 "$tool" --dry-run -Werror
