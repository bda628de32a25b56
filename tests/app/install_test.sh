#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR, and again from the .deb that cpack makes, and runs
# each installed tool on the sample guide; lints the man page; tries the bash completion.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The installed files are there, and the installed tool moves a channel of the sample guide in
# place exactly as expected.
check_root() {
  local root=$1 where=$2
  [ -x "$root/usr/bin/tunemender" ] || fail "$where: no usr/bin/tunemender"
  [ -f "$root/usr/share/man/man1/tunemender.1.gz" ] || fail "$where: no man page"
  [ -f "$root/usr/share/bash-completion/completions/tunemender" ] || fail "$where: no completion"
  cmp -s "$root/usr/share/doc/tunemender/copyright" "$source/LICENSE" || fail "$where: no copyright"
  gzip -t "$root/usr/share/doc/tunemender/changelog.Debian.gz" || fail "$where: no changelog"
  mkdir -p "$work/run" && cp "$source/examples/guide.xml" "$work/run/guide.xml"
  (cd "$work/run" && "$root/usr/bin/tunemender" guide.xml --from bbc1.uk --to bbc-one.uk \
    --display "BBC One (London)" --output guide.xml > console.txt) || fail "$where: run failed"
  cmp -s "$work/run/guide.xml" "$source/tests/data/guide-moved.xml" || fail "$where: wrong result"
  printf 'Running...\r\n\r\nSource: guide.xml\r\nDestination: guide.xml\r\nfrom: bbc1.uk\r\nto: bbc-one.uk\r\nDisplayName: BBC One (London)\r\n' \
    > "$work/expected-console.txt"
  cmp -s "$work/run/console.txt" "$work/expected-console.txt" || fail "$where: wrong summary"
  [ "$(ls "$work/run")" = "$(printf 'console.txt\nguide.xml')" ] || fail "$where: files left over"
  rm -rf "$work/run"
  echo "ok: $where"
}

# cmake --install with DESTDIR
DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr > /dev/null
check_root "$work/destdir" "cmake --install"

# The Debian package, unpacked into a temporary root
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" > /dev/null)
deb=$(ls "$work"/package/tunemender_*.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg-deb -x "$deb" "$work/debroot"
check_root "$work/debroot" "the .deb ($(basename "$deb"))"
readelf -S "$work/debroot/usr/bin/tunemender" | grep -q '\.symtab' && fail "binary not stripped"

# Debian's own checker: no errors. The one warning left, initial-upload-closes-no-bugs, asks
# for a bug in Debian's tracker that a package made outside Debian has no use for.
if command -v lintian > /dev/null; then
  lintian --fail-on error --suppress-tags initial-upload-closes-no-bugs "$deb" ||
    fail "lintian reports errors"
  echo "ok: lintian"
else
  fail "lintian is not installed (apt-get install lintian)"
fi

# The man page renders without a single warning.
page="$work/page.1"
gzip -dc "$work/destdir/usr/share/man/man1/tunemender.1.gz" > "$page"
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
if command -v mandoc > /dev/null; then
  mandoc -T lint -W warning "$page" || fail "mandoc -T lint"
fi
if command -v man > /dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "man -l: $warnings"
fi
echo "ok: man page"

# Bash completion: options by their beginning, file names elsewhere.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tunemender
           printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$work/destdir/usr/share/bash-completion/completions/tunemender" "$@"
}
[ "$(complete_words tunemender --fr)" = "--from" ] || fail "completion of --fr"
[ "$(complete_words tunemender --di)" = "--display" ] || fail "completion of --di"
[ "$(complete_words tunemender --d | tr '\n' ' ')" = "--display --days --drop " ] ||
  fail "completion of --d"
[ "$(complete_words tunemender --Da)" = "--days" ] || fail "completion of --Da"
[ "$(complete_words tunemender --pa)" = "--past-days" ] || fail "completion of --pa"
[ "$(complete_words tunemender --n)" = "--now" ] || fail "completion of --n"
[ "$(complete_words tunemender --fi)" = "--fill" ] || fail "completion of --fi"
[ -z "$(complete_words tunemender guide.xml --drop '')" ] || fail "completion after --drop"
[ "$(complete_words tunemender --help o)" = "options" ] || fail "completion of --help o"
[ "$(complete_words tunemender --OU)" = "--output" ] || fail "completion of --OU"
[ "$(complete_words tunemender --Ma)" = "--map" ] || fail "completion of --Ma"
[ "$(complete_words tunemender --me)" = "--merge" ] || fail "completion of --me"
[ "$(complete_words tunemender --pl)" = "--playlist" ] || fail "completion of --pl"
[ "$(complete_words tunemender --write-m)" = "--write-map" ] || fail "completion of --write-m"
[ "$(complete_words tunemender --WRITE-P)" = "--write-playlist" ] || fail "completion of --WRITE-P"
[ "$(complete_words tunemender --l)" = "--list" ] || fail "completion of --l"
[ "$(complete_words tunemender --th)" = "--threads" ] || fail "completion of --th"
[ -z "$(complete_words tunemender guide.xml --from '')" ] || fail "completion after --from"
touch "$work/sample-guide.xml"
[ "$(cd "$work" && complete_words tunemender --output sample-)" = "sample-guide.xml" ] ||
  fail "completion of a file name"
echo "ok: bash completion"
