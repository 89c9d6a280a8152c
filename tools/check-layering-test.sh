#!/usr/bin/env bash
# Self-test of tools/check-layering.sh: on a small tree it must name every include outside the
# layering (directly, through a test header, through a program header next to main.cpp) and
# pass the same tree once they are mended. Given the build's table, it also checks that the
# table follows the link graph, so a table allowing everything cannot pass the check vacuously.
#
# Usage: check-layering-test.sh [<build's layering table>]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/check-layering.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Low is linked by High; a test program of Low links Low only.
mkdir -p "$work/src/Low" "$work/src/High" "$work/tests/Low" "$work/tests/support"
cat >"$work/table" <<'EOF'
owner src/Low kx_low
allow kx_low Low
owner src/High kx_high
allow kx_high High Low
owner src kx_main
allow kx_main . High Low
source test_low tests/Low/LowTest.cpp
allow test_low Low
EOF
printf '#pragma once\n#include <vector>\n#include "Low/Other.h"\n' >"$work/src/Low/Low.h"
printf '#pragma once\n' >"$work/src/Low/Other.h"
printf '#include "Low.h"\n#include "Unknown/Package.h"\n#include "High/High.h"\n' >"$work/src/Low/Low.cpp"
printf '#pragma once\n#include "Low/Low.h"\n' >"$work/src/High/High.h"
printf '#include "High/High.h"\n#include "Adapter.h"\n' >"$work/src/main.cpp"
printf '#pragma once\n#include "High/High.h"\n' >"$work/src/Adapter.h"
printf '#pragma once\n#include "High/High.h"\n' >"$work/tests/support/Helper.h"
printf '#pragma once\n#include "Low/Low.h"\n' >"$work/tests/Low/Fixture.h"
printf '#include "Low/Low.h"\n#include "Fixture.h"\n#include "support/Helper.h"\n#include "Adapter.h"\n' \
  >"$work/tests/Low/LowTest.cpp"

set +e
out="$(bash "$check" "$work/table" "$work" 2>&1)"
status=$?
set -e
[ "$status" -eq 1 ] || fail "a tree with wrong includes passed (status $status): $out"
expect() {
  grep -qF -- "$1" <<<"$out" || fail "missing report: $1"
}
expect 'src/Low/Low.cpp: includes "High/High.h" (src/High), which kx_low does not link'
expect 'tests/Low/LowTest.cpp: through tests/support/Helper.h, includes "High/High.h" (src/High), which test_low does not link'
expect 'tests/Low/LowTest.cpp: through src/Adapter.h, includes "High/High.h" (src/High), which test_low does not link'
expect 'check-layering: 3 include(s) outside the layering'
[ "$(grep -c 'does not link' <<<"$out")" -eq 3 ] || fail "reports other than the three wrong includes: $out"

# A file in a folder no library owns is reported too.
mkdir -p "$work/src/Stray"
printf '#include "Low/Low.h"\n' >"$work/src/Stray/Stray.cpp"
set +e
out="$(bash "$check" "$work/table" "$work" 2>&1)"
set -e
expect 'src/Stray/Stray.cpp: no library owns the folder src/Stray'
rm -r "$work/src/Stray"

# A room of a library's folder belongs to that library: it is held to the library's links.
mkdir -p "$work/src/Low/Room"
printf '#include "High/High.h"\n' >"$work/src/Low/Room/Room.cpp"
set +e
out="$(bash "$check" "$work/table" "$work" 2>&1)"
set -e
expect 'src/Low/Room/Room.cpp: includes "High/High.h" (src/High), which kx_low does not link'
rm -r "$work/src/Low/Room"

# A room with a library of its own is held to that library's links, not to those of the folder
# around it: the room may not reach up into the folder, while the folder may use the room.
cp "$work/table" "$work/table.saved"
printf 'owner src/High/Room kx_room\nallow kx_room High/Room Low\n' >>"$work/table"
sed -i 's/^allow kx_high High Low$/allow kx_high High High\/Room Low/' "$work/table"
mkdir -p "$work/src/High/Room"
printf '#pragma once\n#include "Low/Low.h"\n' >"$work/src/High/Room/Room.h"
printf '#include "High/High.h"\n' >"$work/src/High/Room/Room.cpp"
printf '#include "High/Room/Room.h"\n' >"$work/src/High/UsesRoom.cpp"
set +e
out="$(bash "$check" "$work/table" "$work" 2>&1)"
set -e
expect 'src/High/Room/Room.cpp: includes "High/High.h" (src/High), which kx_room does not link'
grep -qF 'UsesRoom.cpp' <<<"$out" && fail "the folder was refused the room its library links: $out"
grep -qF 'Room.h:' <<<"$out" && fail "the room was refused what its library links: $out"
rm -r "$work/src/High/Room" "$work/src/High/UsesRoom.cpp"
mv "$work/table.saved" "$work/table"

# A header private to a library: its sources and the test programs include it; another library,
# or a public header of its own library, may not.
cp "$work/table" "$work/table.saved"
echo 'private src/Low/Inner.h kx_low' >>"$work/table"
printf '#pragma once\n' >"$work/src/Low/Inner.h"
printf '#include "Low/Inner.h"\n' >"$work/src/Low/Uses.cpp"
printf '#include "Low/Inner.h"\n' >"$work/src/High/High.cpp"
printf '#pragma once\n#include "Inner.h"\n' >"$work/src/Low/Exposes.h"
printf '#include "Low/Inner.h"\n' >"$work/tests/Low/InnerTest.cpp"
echo 'source test_low tests/Low/InnerTest.cpp' >>"$work/table"
set +e
out="$(bash "$check" "$work/table" "$work" 2>&1)"
set -e
expect 'src/High/High.cpp: includes "Low/Inner.h", which is private to kx_low'
expect 'src/Low/Exposes.h: a public header of kx_low, includes "Inner.h", which is private to it'
grep -qF 'Uses.cpp' <<<"$out" && fail "a source of the library was refused its private header: $out"
grep -qF 'InnerTest.cpp' <<<"$out" && fail "a test program was refused a private header: $out"
rm "$work/src/Low/Inner.h" "$work/src/Low/Uses.cpp" "$work/src/High/High.cpp" "$work/src/Low/Exposes.h" \
  "$work/tests/Low/InnerTest.cpp"
mv "$work/table.saved" "$work/table"

# Mended: the low folder stops reaching up, the test stops using the high helpers.
printf '#include "Low.h"\n#include "Unknown/Package.h"\n' >"$work/src/Low/Low.cpp"
printf '#include "Low/Low.h"\n#include "Fixture.h"\n' >"$work/tests/Low/LowTest.cpp"
if ! out="$(bash "$check" "$work/table" "$work" 2>&1)"; then
  fail "the mended tree failed: $out"
fi

# The build's table: derived from the link graph, layer by layer.
if [ $# -ge 1 ]; then
  allows() { grep -qE "^allow $1( |.* )$2( |\$)" "$table"; }
  table="$1"
  allows kx_physics Physics || fail "kx_physics may not include its own folder"
  [ "$(grep -E '^allow kx_physics ' "$table")" = "allow kx_physics Physics" ] || fail "kx_physics may include more than Physics"
  allows kx_framework Platform/System || fail "kx_framework may not include Platform/System, which it links"
  allows kx_render Platform/System || fail "kx_render may not include what kx_framework exposes"
  ! allows kx_framework Render || fail "kx_framework may include Render"
  ! allows kx_framework Platform/Dialogs || fail "kx_framework may include Platform/Dialogs"
  allows korvaxa Platform/Dialogs || fail "the program may not include Platform/Dialogs, which it links"
  grep -qE '^owner src korvaxa$' "$table" || fail "main.cpp's folder has no owner"
  grep -qE '^source test_physics tests/Physics/' "$table" || fail "the physics tests are not listed"
  grep -qE '^private src/Physics/RbWorld.h kx_physics$' "$table" || fail "the simulator's private header is not listed"
  # The game layer's interface room is its own library: it may not include the script functions.
  grep -qE '^owner src/Game/Interface kx_game_interface$' "$table" || fail "the interface room has no library"
  ! allows kx_game_interface Game || fail "the interface room may include the script functions"
  allows kx_game Game/Interface || fail "the game layer may not include the interface room"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-layering self-test: $failures failure(s)"
  exit 1
fi
echo "check-layering self-test: passed"
