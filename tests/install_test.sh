#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks that every piece lies where the freedesktop
# conventions put it and that the menu entry passes desktop-file-validate, then starts the program from
# the installed place: it must come up, keep its data in the user's data folder (with the report theme
# beside the pages) and write nothing into the prefix.
# Usage: install_test.sh BUILD_DIR CMAKE
set -euo pipefail
build=$1
cmake=$2
tmp=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$tmp/prefix dir"   # a blank in the path, as /opt/My Apps might have
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for f in bin/larderly share/larderly/Help/index.html share/larderly/Report/theme/inventory.css \
         share/larderly/Report/theme/print.css share/applications/larderly.desktop \
         share/icons/hicolor/scalable/apps/larderly.svg; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 24 32 48 64 128 256; do
  [ -e "$prefix/share/icons/hicolor/${size}x${size}/apps/larderly.png" ] || fail "no ${size}x${size} icon"
done
[ -x "$prefix/bin/larderly" ] || fail "the program is not executable"

entry="$prefix/share/applications/larderly.desktop"
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx "Exec=\"$prefix/bin/larderly\"" "$entry" || fail "Exec does not name the installed program: $(grep ^Exec "$entry")"
grep -qx "Icon=larderly" "$entry" || fail "Icon is not larderly"

before=$(cd "$prefix" && find . -printf '%p %s\n' | sort)

mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
(cd "$tmp/home" && exec env HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/xdg" \
  XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen "$prefix/bin/larderly" >"$tmp/log" 2>&1) &
pid=$!

data="$tmp/data/Larderly"
for _ in $(seq 1 600); do
  [ -s "$data/DB/item.db" ] && [ -s "$data/DB/stock.db" ] && [ -s "$data/DB/appuser.db" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/log" >&2; fail "the installed program ended on its own"; }
  sleep 0.1
done
[ -s "$data/DB/appuser.db" ] || { cat "$tmp/log" >&2; fail "the installed program made no tables in $data/DB"; }
[ -s "$data/Config/application.ini" ] || fail "no settings in $data/Config"
cmp -s "$data/Report/theme/inventory.css" "$prefix/share/larderly/Report/theme/inventory.css" \
  || fail "the report theme was not put beside the report pages"
sleep 0.5
kill -0 "$pid" 2>/dev/null || { cat "$tmp/log" >&2; fail "the installed program did not stay up"; }

after=$(cd "$prefix" && find . -printf '%p %s\n' | sort)
[ "$before" = "$after" ] || fail "the program wrote into the prefix: $(diff <(echo "$before") <(echo "$after"))"
echo "installed, validated and started from $prefix; data in $data"
