#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Redraws docs/targets.dot (and docs/targets.svg with Graphviz's dot) from CMake's own
# link graph (cmake --graphviz) of a configure of its own: the program's targets, one row
# per floor of tests/house/ranks.txt, and the outside libraries they link. The tests'
# targets are left out. house.layers fails while the drawing is out of date.
#   tests/house/draw-graph.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n' \
  >"$scratch/CMakeGraphVizOptions.cmake"
cmake -S . -B "$scratch" -G Ninja --graphviz="$scratch/all.dot" >/dev/null

# "A -> B" for each direct link; the outside tools (Qt's moc and rcc) are left out.
sed -n 's#^ *"node[0-9]*" \[ label = "\(.*\)", shape = egg \];$#\1#p' "$scratch/all.dot" >"$scratch/tools"
sed -n 's#^ *"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$#\1 \2#p' "$scratch/all.dot" | sort -u >"$scratch/links"
grep -E '^[0-9]+ ' tests/house/ranks.txt >"$scratch/ranks"

awk -v out=docs/targets.dot '
  FILENAME ~ /ranks$/ { floor[$2] = $1; order[++m] = $2; next }
  FILENAME ~ /tools$/ { tool[$0] = 1; next }
  ($1 in floor) && $1 != $2 && !(!($2 in floor) && ($2 in tool)) {
    links[++n] = $1 " " $2
    present[$1] = 1
    if ($2 in floor) present[$2] = 1
    else if (!($2 in outside)) { outside[$2] = 1; outsiders[++o] = $2 }
  }
  END {
    print "// SPDX-License-Identifier: Apache-2.0" > out
    print "// The program'"'"'s targets and their direct links, drawn by tests/house/draw-graph.sh from" > out
    print "// cmake --graphviz; one row per floor (tests/house/ranks.txt), the lowest at the bottom." > out
    print "digraph targets {" > out
    print "  rankdir = BT;" > out
    print "  node [ shape = box, style = filled, fillcolor = white, fontname = \"sans\" ];" > out
    top = 0
    for (t in present) if (floor[t] + 0 > top) top = floor[t] + 0
    for (f = 1; f <= top; f++) {
      row = ""
      for (i = 1; i <= m; i++) if (order[i] in present && floor[order[i]] + 0 == f) row = row " \"" order[i] "\";"
      if (row != "") print "  { rank = same;" row " } // floor " f > out
    }
    for (i = 1; i <= o; i++) print "  \"" outsiders[i] "\" [ shape = ellipse, fillcolor = \"#eeeeee\" ];" > out
    for (i = 1; i <= n; i++) {
      split(links[i], l, " ")
      style = (l[2] in floor) ? "" : " [ color = \"#999999\" ]"
      print "  \"" l[1] "\" -> \"" l[2] "\"" style "; // " l[1] " -> " l[2] > out
    }
    print "}" > out
  }' "$scratch/ranks" "$scratch/tools" "$scratch/links"

if command -v dot >/dev/null; then
  dot -Tsvg docs/targets.dot -o docs/targets.svg
  echo "draw-graph: docs/targets.dot and docs/targets.svg"
else
  echo "draw-graph: docs/targets.dot (install graphviz to draw docs/targets.svg)"
fi
