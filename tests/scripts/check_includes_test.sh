#!/usr/bin/env bash
# scripts/check-includes: the repository's own src/ passes; in a scratch tree each include
# against the direction fails and is named, and allowed ones pass.
set -euo pipefail
top=$1
check=$top/scripts/check-includes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$check" "$top/src" || fail "the repository's src/ breaks the include direction"

# A small tree: one header per library.
tree() {
  rm -rf "$work/src"
  for lib in base runtime platform kit/core kit/speech core app; do
    mkdir -p "$work/src/$lib/sub"
    echo '#pragma once' >"$work/src/$lib/sub/thing.h"
  done
}

# file | line written into it | expected message ("" = passes)
cases=(
  'app/sub/a.cpp|#include "core/sub/thing.h"|'
  'app/sub/a.cpp|#include <QString>|'
  'app/sub/a.cpp|#include "a.moc"|'
  'platform/sub/a.cpp|#include "kit/speech/sub/thing.h"|'
  'kit/speech/sub/a.cpp|#include "runtime/sub/thing.h"|'
  'core/sub/a.cpp|#include "base/sub/thing.h"|'
  'core/sub/a.cpp|#include <unicode/regex.h>|'
  'base/sub/a.cpp|#include "kit/core/sub/thing.h"|base may not include kit/core'
  'runtime/sub/a.cpp|#include "platform/sub/thing.h"|runtime may not include platform'
  'kit/core/sub/a.cpp|#include "kit/speech/sub/thing.h"|kit/core may not include kit/speech'
  'kit/core/sub/a.cpp|  #  include "core/sub/thing.h"|kit/core may not include core'
  'kit/speech/sub/a.h|#include "platform/sub/thing.h"|kit/speech may not include platform'
  'core/sub/a.cpp|#include "app/sub/thing.h"|core may not include app'
  'platform/sub/a.cpp|#include "runtime/sub/thing.h"|platform may not include runtime'
  'core/sub/a.cpp|#include "thing.h"|"thing.h" is not written from src/'
  'core/sub/a.cpp|#include "sub/thing.h"|"sub/thing.h" is not written from src/'
  'core/sub/a.cpp|#include "core/sub/missing.h"|"core/sub/missing.h" is not written from src/'
  'core/sub/a.cpp|#include <QObject>|core may not include Qt'
  'kit/speech/sub/a.cpp|#include <qcoro/qcorotask.h>|kit/speech may not include Qt'
  'stray.cpp|#include "base/sub/thing.h"|not inside a library folder'
)
# Writes `line` into `file` of the tree as it stands and checks the verdict: passes when
# `expected` is empty, else fails with a message naming the file and `expected`.
check_case() {
  local file=$1 line=$2 expected=$3 out
  printf '%s\n' "$line" >"$work/src/$file"
  if out=$("$check" "$work/src" 2>&1); then
    [ -z "$expected" ] || fail "$file with '$line' passes; expected: $expected"
  else
    [ -n "$expected" ] || fail "$file with '$line' fails: $out"
    grep -qF -- "$file" <<<"$out" || fail "the message names no file: $out"
    grep -qF -- "$expected" <<<"$out" || fail "$file with '$line': '$out', expected: $expected"
  fi
}
for c in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  tree
  check_case "$file" "$line" "$expected"
done

# Each library's CMake target declares what its code includes.
tree
printf 'murvel_library(murvel_core DIR ${CMAKE_CURRENT_SOURCE_DIR}\n  DEPS quorvin_core murvel_base\n  PRIVATE_DEPS cld2::cld2)\n' \
  >"$work/src/core/CMakeLists.txt"
printf '#include "base/sub/thing.h"\n#include "kit/core/sub/thing.h"\n#include <compact_lang_det.h>\n#include <vector>\n' \
  >"$work/src/core/sub/a.cpp"
out=$("$check" "$work/src" 2>&1) || fail "declared libraries fail: $out"
printf '#include <unicode/regex.h>\n#include <nlohmann/json.hpp>\n#include <unicode/coll.h>\n' >"$work/src/core/sub/b.cpp"
if out=$("$check" "$work/src" 2>&1); then fail "undeclared libraries pass"; fi
grep -qF 'core/sub/b.cpp:1: murvel_core does not declare ICU::' <<<"$out" || fail "ICU not named: $out"
grep -qF 'core/sub/b.cpp:2: murvel_core does not declare nlohmann_json::nlohmann_json' <<<"$out" || fail "JSON not named: $out"
[ "$(grep -c ICU <<<"$out")" = 1 ] || fail "one library is named once: $out"

# The directions inside src/app.
tree
"$check" "$work/src" >/dev/null 2>&1 || fail "a tree without app layers fails"
# file | line written into it | expected message ("" = passes)
layer_cases=(
  'app/shell/a.cpp|#include "app/engine/thing.h"|'
  'app/shell/a.cpp|#include "app/ui/thing.h"|'
  'app/ui/a.cpp|#include "app/state/thing.h"|'
  'app/ui/a.cpp|#include "app/services/thing.h"|'
  'app/state/a.cpp|#include "app/services/thing.h"|'
  'app/state/a.cpp|#include "app/llm_core/thing.h"|'
  'app/engine/a.cpp|#include "app/services/thing.h"|'
  'app/engine/a.cpp|#include "core/sub/thing.h"|'
  'app/services/a.cpp|#include "app/llm_core/thing.h"|'
  'app/ui/a.cpp|#include "app/engine/thing.h"|app/ui may not include app/engine'
  'app/state/a.cpp|#include "app/engine/thing.h"|app/state may not include app/engine'
  'app/state/a.cpp|#include "app/ui/thing.h"|app/state may not include app/ui'
  'app/engine/a.cpp|#include "app/state/thing.h"|app/engine may not include app/state'
  'app/engine/a.cpp|#include "app/ui/thing.h"|app/engine may not include app/ui'
  'app/services/a.cpp|#include "app/state/thing.h"|app/services may not include app/state'
  'app/services/a.cpp|#include "app/engine/thing.h"|app/services may not include app/engine'
  'app/llm_core/a.cpp|#include "app/services/thing.h"|app/llm_core may not include app/services'
  'app/ui/a.cpp|#include "app/shell/thing.h"|app/ui may not include app/shell'
  'app/sub/a.cpp|#include "app/services/thing.h"|app/sub is not a layer of the application'
)
for c in "${layer_cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  tree
  for layer in shell ui state services engine llm_core; do
    mkdir -p "$work/src/app/$layer"
    echo '#pragma once' >"$work/src/app/$layer/thing.h"
  done
  check_case "$file" "$line" "$expected"
done
echo "include direction checked"
