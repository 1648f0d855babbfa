#!/usr/bin/env bash
# scripts/run in a scratch copy of the repository, with stand-ins for scripts/setup, cmake
# and the application that record how they were called: the set-up runs for the
# application only, and only when what it installs has changed.
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/top/scripts" "$work/bin"
cp "$src/scripts/run" "$work/top/scripts/run"
calls=$work/calls
cat >"$work/top/scripts/setup" <<STUB
#!/usr/bin/env bash
# pinned: 1
echo "setup \$*" >>"$calls"
mkdir -p "$work/top/build/bin" "$work/top/third_party/llama"
touch "$work/top/build/CMakeCache.txt"
printf '#!/usr/bin/env bash\necho "murvel \$*" >>"$calls"\n' >"$work/top/build/bin/murvel"
chmod +x "$work/top/build/bin/murvel"
STUB
chmod +x "$work/top/scripts/setup"
printf '#!/usr/bin/env bash\necho "cmake $*" >>"%s"\n' "$calls" >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH"
fail() { echo "FAIL: $*"; cat "$calls"; exit 1; }

"$work/top/scripts/run" --eins
[ "$(grep -c '^setup' "$calls")" = 1 ] || fail "the first start sets up"
grep -qx 'setup --app' "$calls" || fail "set-up for the application only"
grep -qx 'murvel --eins' "$calls" || fail "arguments reach the application"

: >"$calls"
"$work/top/scripts/run" --zwei
! grep -q '^setup' "$calls" || fail "a second start skips the set-up"
grep -q -- '--target murvel' "$calls" || fail "a second start builds the application only"
grep -q -- '--target murvel' "$calls" && ! grep -q '^cmake.*--target [^m]' "$calls" || fail "only the application"
grep -qx 'murvel --zwei' "$calls" || fail "the second start runs the application"

: >"$calls"
sed -i 's/# pinned: 1/# pinned: 2/' "$work/top/scripts/setup"
"$work/top/scripts/run"
[ "$(grep -c '^setup' "$calls")" = 1 ] || fail "a changed set-up runs again"

: >"$calls"
MURVEL_SETUP=1 "$work/top/scripts/run"
[ "$(grep -c '^setup' "$calls")" = 1 ] || fail "MURVEL_SETUP=1 forces the set-up"
echo "scripts/run: ok"
