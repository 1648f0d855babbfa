#!/usr/bin/env bash
# cmake --install into a scratch prefix, then the installed executable renders its studio
# window offscreen from there: it finds its private libraries through its own RUNPATH, never
# through the build tree.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

exe=$prefix/bin/murvel
[ -x "$exe" ] || fail "no executable in bin/"
for lib in libllama libggml libggml-base libggml-cpu-x64; do
  ls "$prefix/lib/murvel/$lib".*so* >/dev/null 2>&1 || fail "$lib missing in lib/murvel/"
done
runpath=$(readelf -d "$exe" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/murvel' ] || fail "RUNPATH is '$runpath'"
# Every library resolves, llama.cpp and ggml from the prefix.
ldd "$exe" >"$work/ldd" || fail "ldd"
! grep -q 'not found' "$work/ldd" || { cat "$work/ldd"; fail "unresolved libraries"; }
grep -E 'lib(llama|ggml)' "$work/ldd" | grep -qv "$prefix/" && { cat "$work/ldd"; fail "llama.cpp or ggml outside the prefix"; }

desktop=$prefix/share/applications/app.murvel.Murvel.desktop
[ -f "$desktop" ] || fail "no desktop entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry"; fi
grep -qx 'Exec=murvel' "$desktop" || fail "desktop entry starts murvel"
[ -f "$prefix/share/icons/hicolor/scalable/apps/app.murvel.Murvel.svg" ] || fail "no application icon"
[ -f "$prefix/share/doc/murvel/fonts/BricolageGrotesque-OFL.txt" ] || fail "no font licence"

# A home of its own, past the first-run wizard, so the window shows the studio.
home=$work/home
mkdir -p "$home/data/Murvel"
echo '{"settings": {"hasCompletedOnboarding": true}}' >"$home/data/Murvel/workspace-v2.json"
(cd "$work" && env -u LD_LIBRARY_PATH -u QML_IMPORT_PATH -u QML2_IMPORT_PATH \
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
  "$exe" --render-qa-dir="$work/qa") || fail "the installed executable did not run"
[ -s "$work/qa/studio-overview.png" ] || fail "no studio window rendered"
echo "installed and started from $prefix"
