#!/bin/sh
# A long line sketch in kesthost, for the memory and time of a tool that paints without
# refreshing: a new GeoPackage with one line layer, the line tool inside the create-feature tool,
# CLICKS clicks over an 800 x 600 map, then Enter. Prints kesthost's output and the peak memory
# and elapsed time that /usr/bin/time -v reports. PATH "zigzag" (the default) sweeps across the
# map and back with rows far apart, so that every segment crosses most rows of pixels (the
# costliest line to paint); "meander" walks rows 12 pixels apart in 10-pixel steps, as a
# digitised road.
#
# Usage: bench/long_sketch.sh KESTHOST CLICKS [PATH]   (KESTHOST: build/release/bin/kesthost)
set -eu
host=${1:?kesthost program}
clicks=${2:?number of clicks}
path=${3:-zigzag}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
script=$dir/long_sketch.kest
{
  echo "folder $dir"
  echo "create sketch.gpkg"
  echo "map 800 600 0 0 800 600"
  echo "layer roads polyline"
  echo "start-editing"
  echo "current-layer roads"
  echo "tool KestEditor.CreateFeatureTool.1 with KestEditor.LineTool.1"
  # Every click a new vertex.
  awk -v n="$clicks" -v path="$path" 'BEGIN {
    for (i = 0; i < n; i++) {
      if (path == "meander") {
        row = int(i / 76); at = i % 76; if (row % 2) at = 75 - at;
        printf "click %d %d\n", 20 + 10 * at, 10 + 12 * (row % 48);
      } else {
        x = i % 1520; if (x >= 760) x = 1519 - x;
        printf "click %d %d\n", 20 + x, 10 + (i * 37) % 577;
      }
    }
  }'
  echo "key 13"
  echo "expect-features roads 1"
  echo "render sketch.png"
  echo "stop-editing save"
} >"$script"
/usr/bin/time -v "$host" "$script" 2>"$dir/time.txt" >"$dir/out.txt" || {
  cat "$dir/out.txt" "$dir/time.txt"
  exit 1
}
grep -v "shape \\[" "$dir/out.txt" | tail -n 3
grep -E 'Maximum resident|Elapsed \(wall' "$dir/time.txt"
