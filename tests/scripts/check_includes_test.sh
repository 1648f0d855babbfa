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
for c in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  tree
  printf '%s\n' "$line" >"$work/src/$file"
  if out=$("$check" "$work/src" 2>&1); then
    [ -z "$expected" ] || fail "$file with '$line' passes; expected: $expected"
  else
    [ -n "$expected" ] || fail "$file with '$line' fails: $out"
    grep -qF -- "$file" <<<"$out" || fail "the message names no file: $out"
    grep -qF -- "$expected" <<<"$out" || fail "$file with '$line': '$out', expected: $expected"
  fi
done
echo "include direction checked"
