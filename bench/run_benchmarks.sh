#!/usr/bin/env bash
# Builds the tool in Release, generates guides and prints, from one run, the median wall times of
# tunemender, `cat` and GNU `sed` doing the same job on each guide, with the ratios, and the
# tool's peak resident memory (from /usr/bin/time -v). `dd bs=256K` is shown as well: a plain
# read/write copy that changes nothing, the floor for any tool that reads and writes the bytes
# itself (GNU cat copies inside the kernel with copy_file_range).
#
#   bench/run_benchmarks.sh [SIZE ...]      default: 150M
#
# Environment: RUNS (runs per command, default 9), WORK (folder for the guides, default a fresh
# temporary folder on the same disk as /tmp), LAYOUTS (default "element programme"),
# LINE_ENDS (default "lf"), ONE_LINE=1 to measure memory on the guide written as one line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sizes=("${@:-150M}")
runs=${RUNS:-9}
layouts=${LAYOUTS:-element programme}
line_ends=${LINE_ENDS:-lf}
work=${WORK:-$(mktemp -d)}
mkdir -p "$work"
build="$root/build-release"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTUNEMENDER_TESTS=OFF >/dev/null
cmake --build "$build" -j >/dev/null
tool="$build/tunemender"
generate="$build/bench/generate_guide"

from=ch0007.epg.example
to=moved.example
# The same job in sed: strip CR, rewrite the id in the channel element and the references, end
# every line with CR LF.
sed_job=(-e 's/\r$//' -e 's/channel id="ch0007\.epg\.example[^"]*"/channel id="moved.example"/'
         -e 's/channel="ch0007\.epg\.example[^"]*"/channel="moved.example"/' -e 's/$/\r/')

milliseconds() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs "$@" once with its output going to a new file $work/out.xml; prints the wall time in ms.
timed() {
  rm -f "$work/out.xml"
  local start end
  start=$(milliseconds)
  "$@" >/dev/null
  end=$(milliseconds)
  echo $(( end - start ))
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "$runs runs per command, interleaved; median wall time; output to a new file on the same disk"
for size in "${sizes[@]}"; do
  for layout in $layouts; do
    for ends in $line_ends; do
      guide="$work/guide-$size-$layout-$ends.xml"
      [ -f "$guide" ] || "$generate" "$size" "$layout" "$ends" > "$guide"
      cat "$guide" > /dev/null  # into the page cache
      t_cat=() t_tool=() t_sed=() t_dd=()
      for ((i = 0; i < runs; i++)); do
        t_cat+=("$(timed sh -c "cat '$guide' > '$work/out.xml'")")
        t_dd+=("$(timed dd if="$guide" of="$work/out.xml" bs=256K status=none)")
        t_tool+=("$(timed "$tool" "$guide" --from "$from" --to "$to" --output "$work/out.xml")")
        t_sed+=("$(timed sh -c "sed $(printf "%q " "${sed_job[@]}") '$guide' > '$work/out.xml'")")
      done
      m_cat=$(printf '%s\n' "${t_cat[@]}" | median)
      m_tool=$(printf '%s\n' "${t_tool[@]}" | median)
      m_sed=$(printf '%s\n' "${t_sed[@]}" | median)
      m_dd=$(printf '%s\n' "${t_dd[@]}" | median)
      rss=$( { /usr/bin/time -v "$tool" "$guide" --from "$from" --to "$to" \
               --output "$work/out.xml" >/dev/null; } 2>&1 | awk '/Maximum resident/ { print $NF }')
      bytes=$(stat -c %s "$guide")
      # The two do the same job here, so their results must be the same to the byte.
      "$tool" "$guide" --from "$from" --to "$to" --output "$work/out.xml" > /dev/null
      sed "${sed_job[@]}" "$guide" > "$work/sed.xml"
      same=$(cmp -s "$work/out.xml" "$work/sed.xml" && echo "identical" || echo "DIFFERENT")
      rm -f "$work/sed.xml"
      printf '\n%s, one %s per line, %s ends (%s bytes)\n' "$size" "$layout" "$ends" "$bytes"
      printf '  cat %6d ms   dd %6d ms   tunemender %6d ms   sed %6d ms\n' "$m_cat" "$m_dd" \
        "$m_tool" "$m_sed"
      awk -v t="$m_tool" -v c="$m_cat" -v s="$m_sed" -v d="$m_dd" -v r="$rss" 'BEGIN {
        printf "  tunemender / cat = %.2f (target 1.30)   tunemender / sed = %.2f (target 0.25)\n",
               t / c, t / s
        printf "  dd / cat = %.2f (copying through user space, changing nothing)\n", d / c
        printf "  tunemender peak memory %.1f MiB (target 8)\n", r / 1024 }'
      echo "  tunemender's output and sed's: $same"
    done
  done
  if [ "${ONE_LINE:-0}" = 1 ]; then
    guide="$work/guide-$size-element-lf.xml"
    [ -f "$guide" ] || "$generate" "$size" element lf > "$guide"
    tr -d '\n' < "$guide" > "$work/one-line.xml"
    bytes=$(stat -c %s "$work/one-line.xml")
    rss=$( { /usr/bin/time -v "$tool" "$work/one-line.xml" --from "$from" --to "$to" \
             --display "Moved" --output "$work/out.xml" >/dev/null; } 2>&1 |
           awk '/Maximum resident/ { print $NF }')
    awk -v r="$rss" -v n="$bytes" 'BEGIN {
      printf "\n%s, the whole guide on one line (%d bytes): peak memory %.1f MiB = N + %.1f MiB\n",
             "'"$size"'", n, r / 1024, (r * 1024 - n) / 1048576 }'
    rm -f "$work/one-line.xml"
  fi
done
rm -f "$work/out.xml"
