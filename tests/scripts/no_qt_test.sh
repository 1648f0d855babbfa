#!/usr/bin/env bash
# The binaries below the application (the libraries' tests, the benches) need no Qt library.
#   no_qt_test.sh BINARY...
set -euo pipefail
status=0
for bin in "$@"; do
  if readelf -d "$bin" | grep -E '\(NEEDED\).*\[libQt6' >/dev/null; then
    echo "FAIL: $(basename "$bin") links Qt"; status=1
  fi
done
exit $status
