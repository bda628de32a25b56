#!/usr/bin/env bash
# Builds the tool in Release, generates guides and prints, from one run, the median wall times of
# tunemender and of the standard tools doing the same job on the same file, with the ratios and
# the tool's peak resident memory (from /usr/bin/time -v).
#
#   bench/run_benchmarks.sh [SIZE ...]      default: 150M
#
# Every timed run starts after `sync`, so no writeback left by an earlier command competes with
# it, and the commands of a comparison take turns in rotating order.
#
# Plain guides: `cat` (GNU cat copies inside the kernel), `dd bs=256K` (a plain read/write copy
# through user space, changing nothing) and GNU `sed` doing the tool's job.
# Gzip guides: reading to plain text against `gzip -dc`, `zcat | sed` and `pigz -dc`; in place
# (with the tool's default workers, and with one) against `gzip -dc | gzip -6 -c` and
# `pigz -dc | pigz -6 -p N` with as many workers, and the result's size against `gzip -6`.
# Xz guides (on XZ_SIZE, default 30M, since xz -6 is slow): in place against
# `xz -dc | xz -6 -T1 -c`, with the size and memory against `xz -6`; a file of many blocks to
# plain text against `xz -dc -T1`.
# Channel maps: 1,000 and 100,000 mappings (every channel of the guide among them) against the
# single-channel run on the same guide, and 1,000 mappings against `sed -f` with the same 1,000
# substitutions (on SED_MAP_SIZE, default 5M, since sed tries every one on every line).
#
# Fitting a guide (MODES fit): a map of 1,000 lines with 200 clones and 100 time shifts, and
# --only-mapped keeping 5% of the channels, against the single-channel run.
#
# Playlists (MODES playlist): fitting the guide to a 1,000-entry playlist that matches 5% of its
# channels (by id, by id in another case and by name) against --only-mapped keeping the same
# channels, and --list against the single-channel run. The matcher on 20,000 channels and 5,000
# entries is timed by the micro-benchmarks (BM_PlaylistMatch).
#
# Environment: RUNS (runs per command, default 9), XZ_RUNS (default 3), WORK (folder for the
# guides, default a fresh temporary folder), LAYOUTS (default "element programme"), LINE_ENDS
# (default "lf"), MODES (default "plain gzip xz map fit playlist"), ONE_LINE=1 to measure memory on the
# guide written as one line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sizes=("${@:-150M}")
runs=${RUNS:-9}
xz_runs=${XZ_RUNS:-3}
xz_size=${XZ_SIZE:-30M}
layouts=${LAYOUTS:-element programme}
line_ends=${LINE_ENDS:-lf}
modes=${MODES:-plain gzip xz map fit playlist}
sed_map_size=${SED_MAP_SIZE:-5M}
work=${WORK:-$(mktemp -d)}
mkdir -p "$work"
build="$root/build-release"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTUNEMENDER_TESTS=OFF >/dev/null
cmake --build "$build" -j >/dev/null
tool="$build/tunemender"
generate="$build/bench/generate_guide"

from=ch0007.epg.example
to=moved.example
move="--from $from --to $to"
# The same job in sed: strip CR, rewrite the id in the channel element and the references, end
# every line with CR LF.
sed_job="sed -e 's/\r\$//' -e 's/channel id=\"ch0007\\.epg\\.example[^\"]*\"/channel id=\"moved.example\"/' -e 's/channel=\"ch0007\\.epg\\.example[^\"]*\"/channel=\"moved.example\"/' -e 's/\$/\r/'"

milliseconds() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak_kib() { { /usr/bin/time -v sh -c "$1" >/dev/null; } 2>&1 | awk '/Maximum resident/ { print $NF }'; }

# compare RUNS PREPARE NAME=COMMAND ...: runs each shell COMMAND RUNS times, the commands in
# rotating order, each after PREPARE (untimed) and `sync`; sets median_<NAME> in milliseconds.
compare() {
  local count=$1 prepare=$2
  shift 2
  local -a names=() commands=()
  local entry
  for entry in "$@"; do
    names+=("${entry%%=*}")
    commands+=("${entry#*=}")
  done
  local n=${#names[@]} i k j start end
  declare -A times=()
  for ((i = 0; i < count; i++)); do
    for ((k = 0; k < n; k++)); do
      j=$(( (i + k) % n ))
      sh -c "$prepare"
      sync
      start=$(milliseconds)
      sh -c "${commands[j]}" >/dev/null
      end=$(milliseconds)
      times[${names[j]}]+="$(( end - start )) "
    done
  done
  for ((k = 0; k < n; k++)); do
    printf -v "median_${names[k]}" '%s' "$(printf '%s\n' ${times[${names[k]}]} | median)"
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# A channel map of $1 mappings, the guides' 200 channels among them, as $work/map-$1.tsv.
make_map() {
  [ -f "$work/map-$1.tsv" ] || awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++)
    printf "ch%04d.epg.example\tmoved%d.example\tMoved %d\n", i, i, i }' > "$work/map-$1.tsv"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
# The tool's default worker count: the processors it may use, at most 8; pigz, where it is
# installed, is measured with as many.
workers=$(( $(nproc) < 8 ? $(nproc) : 8 ))
pigz=$(command -v pigz || true)
echo "tunemender's workers: $workers${pigz:+; pigz: $pigz}"
echo "median wall times of $runs runs per command ($xz_runs for xz), each after sync, in rotating order"
for size in "${sizes[@]}"; do
  for layout in $layouts; do
    for ends in $line_ends; do
      guide="$work/guide-$size-$layout-$ends.xml"
      [ -f "$guide" ] || "$generate" "$size" "$layout" "$ends" > "$guide"
      cat "$guide" > /dev/null  # into the page cache
      out="$work/out.xml"
      printf '\n%s, one %s per line, %s ends (%s bytes)\n' "$size" "$layout" "$ends" \
        "$(stat -c %s "$guide")"

      if [[ " $modes " == *" plain "* ]]; then
        compare "$runs" "rm -f '$out'" \
          "cat=cat '$guide' > '$out'" \
          "dd=dd if='$guide' of='$out' bs=256K status=none" \
          "tool=$tool '$guide' $move --output '$out'" \
          "sed=$sed_job '$guide' > '$out'"
        rss=$(peak_kib "$tool '$guide' $move --output '$out'")
        "$tool" "$guide" $move --output "$out" > /dev/null
        sh -c "$sed_job '$guide'" > "$work/sed.xml"
        same=$(cmp -s "$out" "$work/sed.xml" && echo "identical" || echo "DIFFERENT")
        echo "  plain: cat $median_cat ms, dd $median_dd ms, tunemender $median_tool ms, sed $median_sed ms"
        echo "    tunemender / cat = $(ratio "$median_tool" "$median_cat") (target 1.2)," \
          "/ sed = $(ratio "$median_tool" "$median_sed"), dd / cat = $(ratio "$median_dd" "$median_cat")"
        echo "    peak memory $(ratio "$rss" 1024) MiB; tunemender's output and sed's: $same"
        rm -f "$work/sed.xml"
      fi

      if [[ " $modes " == *" gzip "* ]]; then
        gz="$guide.gz"
        [ -f "$gz" ] || gzip -6 -c "$guide" > "$gz"
        copy="$work/in-place.xml.gz"
        compare "$runs" "rm -f '$out'" \
          "tool=$tool '$gz' $move --output '$out'" \
          "gunzip=gzip -dc '$gz' > '$out'" \
          "zcat_sed=zcat '$gz' | $sed_job > '$out'" \
          ${pigz:+"pigz=pigz -dc '$gz' > '$out'"}
        echo "  gzip in ($(stat -c %s "$gz") bytes), plain out: tunemender $median_tool ms," \
          "gzip -dc $median_gunzip ms, zcat | sed $median_zcat_sed ms${pigz:+, pigz -dc $median_pigz ms}"
        echo "    tunemender / gzip -dc = $(ratio "$median_tool" "$median_gunzip") (target 0.35)," \
          "/ zcat | sed = $(ratio "$median_tool" "$median_zcat_sed")${pigz:+, / pigz -dc = $(ratio "$median_tool" "$median_pigz") (target 1.0)}," \
          "peak memory $(ratio "$(peak_kib "$tool '$gz' $move --output '$out'")" 1024) MiB"
        compare "$runs" "cp '$gz' '$copy'; rm -f '$out.gz'" \
          "tool=$tool '$copy' $move --output '$copy'" \
          "one=$tool '$copy' $move --threads 1 --output '$copy'" \
          "pipeline=gzip -dc '$gz' | gzip -6 -c > '$out.gz'" \
          ${pigz:+"pigz=pigz -dc '$gz' | pigz -6 -p $workers -c > '$out.gz'"}
        cp "$gz" "$copy"
        rss=$(peak_kib "$tool '$copy' $move --output '$copy'")
        gzip -t "$copy"
        "$tool" "$gz" $move --output "$out" > /dev/null
        reference=$(gzip -6 -c "$out" | wc -c)
        echo "  gzip in place with $workers workers: tunemender $median_tool ms (one worker" \
          "$median_one ms), gzip -dc | gzip -6 -c $median_pipeline ms${pigz:+, pigz -dc | pigz -6 -p $workers $median_pigz ms}"
        echo "    ratio $(ratio "$median_tool" "$median_pipeline") (target 0.4)${pigz:+, / pigz $(ratio "$median_tool" "$median_pigz") (target 1.0)}," \
          "size / gzip -6 of the same text = $(ratio "$(stat -c %s "$copy")" "$reference")" \
          "(target 1.01), gzip -t accepts it, peak memory $(ratio "$rss" 1024) MiB (target 32)"
        rm -f "$copy" "$out.gz"
      fi

      if [[ " $modes " == *" map "* ]]; then
        make_map 1000
        make_map 100000
        compare "$runs" "rm -f '$out'" \
          "cat=cat '$guide' > '$out'" \
          "single=$tool '$guide' $move --output '$out'" \
          "map1k=$tool '$guide' --map '$work/map-1000.tsv' --output '$out'" \
          "map100k=$tool '$guide' --map '$work/map-100000.tsv' --output '$out'"
        single_rss=$(peak_kib "$tool '$guide' $move --output '$out'")
        map_rss=$(peak_kib "$tool '$guide' --map '$work/map-100000.tsv' --output '$out'")
        echo "  map: single channel $median_single ms, 1,000 mappings $median_map1k ms," \
          "100,000 mappings $median_map100k ms"
        echo "    1,000 / single = $(ratio "$median_map1k" "$median_single") (target 1.3)," \
          "1,000 / cat = $(ratio "$median_map1k" "$median_cat") (target 1.3)," \
          "100,000 - single = $(( median_map100k - median_single )) ms (target 100)"
        echo "    peak memory: single $(ratio "$single_rss" 1024) MiB, 100,000 mappings" \
          "$(ratio "$map_rss" 1024) MiB (the map file: $(ratio "$(stat -c %s "$work/map-100000.tsv")" 1048576) MiB)"
      fi
    done
  done

  if [[ " $modes " == *" map "* ]]; then
    # sed with one substitution a mapping, for the channel elements and the references alike.
    guide="$work/guide-$sed_map_size-element-lf.xml"
    [ -f "$guide" ] || "$generate" "$sed_map_size" element lf > "$guide"
    make_map 1000
    awk -F '\t' 'BEGIN { print "s/\\r$//" }
      { old = $1; gsub(/\./, "\\.", old)
        printf "s/\\(channel\\( id\\)\\{0,1\\}=\"\\)%s\"/\\1%s\"/g\n", old, $2 }
      END { print "s/$/\\r/" }' "$work/map-1000.tsv" > "$work/map-1000.sed"
    out="$work/out.xml"
    compare 1 "rm -f '$out'" \
      "map1k=$tool '$guide' --map '$work/map-1000.tsv' --output '$out'" \
      "sed=sed -f '$work/map-1000.sed' '$guide' > '$out'"
    printf '\n%s, one element per line, 1,000 mappings: tunemender %s ms, sed -f %s ms, ratio %s\n' \
      "$sed_map_size" "$median_map1k" "$median_sed" "$(awk -v a="$median_map1k" -v b="$median_sed" 'BEGIN { printf "%.4f", a / b }')"
  fi

  if [[ " $modes " == *" fit "* ]]; then
    # Fitting a guide to a playlist: 1,000 map lines, 200 of them clones and 100 with a shift,
    # against the single-channel run; and --only-mapped keeping 10 of the 200 channels (5%).
    guide="$work/guide-$size-element-lf.xml"
    [ -f "$guide" ] || "$generate" "$size" element lf > "$guide"
    # The map spreads over 1,000 ids as a playlist's map does, of which the guide has a fifth;
    # the clones take every fifth id, the first half of them shifted.
    awk 'BEGIN { for (i = 0; i < 800; i++) printf "ch%04d.epg.example\tmoved%d.example\tMoved %d\n", i, i, i
                 for (i = 0; i < 200; i++) printf "ch%04d.epg.example\tclone%d.example\t\t%s\n", 5 * i, i, (i < 100 ? "+1" : "") }' \
      | sed 's/\t\t$//' > "$work/fit.tsv"
    awk 'BEGIN { for (i = 0; i < 200; i += 20) printf "ch%04d.epg.example\tkept%d.example\n", i, i }' > "$work/keep.tsv"
    out="$work/out.xml"
    compare "$runs" "rm -f '$out'" \
      "single=$tool '$guide' $move --output '$out'" \
      "fit=$tool '$guide' --map '$work/fit.tsv' --output '$out'" \
      "only=$tool '$guide' --map '$work/keep.tsv' --only-mapped --output '$out'"
    fit_rss=$(peak_kib "$tool '$guide' --map '$work/fit.tsv' --output '$out'")
    tr -d '\n' < "$guide" > "$work/one-line.xml"
    line_rss=$(peak_kib "$tool '$work/one-line.xml' --map '$work/fit.tsv' --only-mapped --output '$out'")
    rm -f "$work/one-line.xml"
    printf '\n%s, one element per line, fitting a guide\n' "$size"
    echo "  single channel $median_single ms; 1,000 lines with 200 clones and 100 shifts" \
      "$median_fit ms ($(ratio "$median_fit" "$median_single"), target 1.3);" \
      "--only-mapped keeping 5% $median_only ms ($(ratio "$median_only" "$median_single"), target 0.8)"
    echo "    peak memory $(ratio "$fit_rss" 1024) MiB; on the guide as one line, --only-mapped" \
      "$(ratio "$line_rss" 1024) MiB"
  fi

  if [[ " $modes " == *" playlist "* ]]; then
    guide="$work/guide-$size-element-lf.xml"
    [ -f "$guide" ] || "$generate" "$size" element lf > "$guide"
    # Ten of the guide's 200 channels, the same ten the --only-mapped map keeps, among 990
    # entries the guide does not have.
    awk 'BEGIN { print "#EXTM3U"
                 for (i = 0; i < 1000; i++) {
                   if (i % 100 == 0 && i % 300 == 0) printf "#EXTINF:-1 tvg-id=\"ch%04d.epg.example\",Kept\n", i / 5
                   else if (i % 100 == 0 && i % 300 == 100) printf "#EXTINF:-1 tvg-id=\"CH%04d.EPG.example\",Kept\n", i / 5
                   else if (i % 100 == 0) printf "#EXTINF:-1 tvg-name=\"UK: Channel %d HD\",Kept\n", i / 5
                   else printf "#EXTINF:-1 tvg-id=\"other%d.example\" tvg-name=\"Other %d\",Other %d\n", i, i, i
                   printf "http://streams.example/%d\n", i } }' > "$work/playlist.m3u"
    awk 'BEGIN { for (i = 0; i < 200; i += 20) printf "ch%04d.epg.example\tkept%d.example\n", i, i }' > "$work/keep.tsv"
    out="$work/out.xml"
    compare "$runs" "rm -f '$out'" \
      "single=$tool '$guide' $move --output '$out'" \
      "only=$tool '$guide' --map '$work/keep.tsv' --only-mapped --output '$out'" \
      "fitted=$tool '$guide' --playlist '$work/playlist.m3u' --output '$out'" \
      "list=$tool '$guide' --list > '$out'"
    fitted_rss=$(peak_kib "$tool '$guide' --playlist '$work/playlist.m3u' --output '$out'")
    list_rss=$(peak_kib "$tool '$guide' --list")
    printf '\n%s, one element per line, a 1,000-entry playlist\n' "$size"
    echo "  fitted $median_fitted ms, --only-mapped keeping the same channels $median_only ms" \
      "(difference $((median_fitted - median_only)) ms, target 50);" \
      "--list $median_list ms ($(ratio "$median_list" "$median_single") of the single-channel" \
      "run, target 1.2)"
    echo "    peak memory: fitted $(ratio "$fitted_rss" 1024) MiB, --list $(ratio "$list_rss" 1024) MiB"
  fi

  if [[ " $modes " == *" xz "* ]]; then
    guide="$work/guide-$xz_size-element-lf.xml"
    [ -f "$guide" ] || "$generate" "$xz_size" element lf > "$guide"
    xz="$guide.xz"
    [ -f "$xz" ] || xz -6 -c "$guide" > "$xz"
    copy="$work/in-place.xml.xz"
    out="$work/out.xml"
    compare "$xz_runs" "cp '$xz' '$copy'; rm -f '$out.xz'" \
      "tool=$tool '$copy' $move --output '$copy'" \
      "pipeline=xz -dc '$xz' | xz -6 -T1 -c > '$out.xz'"
    cp "$xz" "$copy"
    rss=$(peak_kib "$tool '$copy' $move --output '$copy'")
    "$tool" "$xz" $move --output "$out" > /dev/null
    reference=$(xz -6 -c "$out" | wc -c)
    xz_rss=$(peak_kib "xz -6 -c '$out'")
    plain_rss=$(peak_kib "$tool '$out' $move --output '$out.xz'")
    printf '\n%s, one element per line, xz (%s bytes)\n' "$xz_size" "$(stat -c %s "$xz")"
    echo "  xz in place with $workers workers: tunemender $median_tool ms, xz -dc | xz -6 -T1 -c $median_pipeline ms"
    echo "    ratio $(ratio "$median_tool" "$median_pipeline") (target 0.45)," \
      "size / xz -6 of the same text = $(ratio "$(stat -c %s "$copy")" "$reference") (target 1.03)"
    echo "    peak memory: xz in place $(ratio "$rss" 1024) MiB (target 256), plain in xz out" \
      "$(ratio "$plain_rss" 1024) MiB, xz -6 itself $(ratio "$xz_rss" 1024) MiB"
    # A file of many blocks (8 MiB, as the tool writes them), back to plain text.
    blocks="$work/blocks.xml.xz"
    xz -6 -T4 --block-size=8MiB -c "$out" > "$blocks"
    compare "$xz_runs" "rm -f '$out.plain'" \
      "tool=$tool '$blocks' $move --output '$out.plain'" \
      "unxz=xz -dc -T1 '$blocks' > '$out.plain'"
    echo "  xz of many blocks to plain: tunemender $median_tool ms, xz -dc -T1 $median_unxz ms," \
      "ratio $(ratio "$median_tool" "$median_unxz") (target 0.5)"
    rm -f "$blocks" "$out.plain"
    rm -f "$copy" "$out.xz"
  fi

  if [ "${ONE_LINE:-0}" = 1 ]; then
    guide="$work/guide-$size-element-lf.xml"
    [ -f "$guide" ] || "$generate" "$size" element lf > "$guide"
    tr -d '\n' < "$guide" > "$work/one-line.xml"
    bytes=$(stat -c %s "$work/one-line.xml")
    rss=$(peak_kib "$tool '$work/one-line.xml' $move --display Moved --output '$work/out.xml'")
    awk -v r="$rss" -v n="$bytes" 'BEGIN {
      printf "\n%s, the whole guide on one line (%d bytes): peak memory %.1f MiB = N + %.1f MiB\n",
             "'"$size"'", n, r / 1024, (r * 1024 - n) / 1048576 }'
    rm -f "$work/one-line.xml"
  fi
done
rm -f "$work/out.xml"
