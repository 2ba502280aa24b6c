#!/usr/bin/env bash
# CI job: the compiled programs and libraries carry the hardening of the build (cmake/Hardening.cmake), in the
# build tree given as $1 (default build/) and in the Debian packages scripts/package.sh left in
# build-package/ (run after scripts/ci-package.sh): bound at start (BIND_NOW), read-only relocations
# (GNU_RELRO), position-independent executables, the stack protector, and every unit compiled with the checked
# buffer functions (_FORTIFY_SOURCE=2). No RUNPATH may hold an empty entry, which the loader takes as the
# current directory. lintian's hardening tags must not appear, but for hardening-no-fortify-functions: lintian
# guesses it from the imports, and a file whose calls have no size the compiler can know (recv into a string's
# buffer, say) imports no checked form however it was compiled; the compile commands are checked instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
failures=0
fail() { echo "ci-hardening: $*" >&2; failures=$((failures + 1)); }

# check_elf FILE: every rule above for one ELF file.
check_elf() {
  local file=$1 dynamic headers symbols runpath
  dynamic=$(readelf -d "$file")
  headers=$(readelf -lW "$file")
  symbols=$(readelf --dyn-syms -W "$file")
  grep -q 'BIND_NOW' <<<"$dynamic" || grep -q 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$file: not bound at start (BIND_NOW)"
  grep -q 'GNU_RELRO' <<<"$headers" || fail "$file: no read-only relocations (GNU_RELRO)"
  # An executable is PIE when its ELF type is DYN and it says so in FLAGS_1.
  if grep -q 'INTERP' <<<"$headers" && ! grep -q 'FLAGS_1.*PIE' <<<"$dynamic"; then
    fail "$file: executable is not position-independent"
  fi
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$file: no stack protector (__stack_chk_fail)"
  runpath=$(sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p' <<<"$dynamic")
  if [ -n "$runpath" ] && grep -qE '^:|::|:$' <<<"$runpath"; then
    fail "$file: RUNPATH '$runpath' has an empty entry (the current directory)"
  fi
  echo "checked $file${runpath:+ (RUNPATH $runpath)}"
}

# The build tree's deliverables.
for file in kx720hand libkx720desk.so libKX720Reader.so.1 tools/pms-client/kx720-pms \
  tools/virtual-reader/kx720-virtual-reader; do
  [ -f "$build/$file" ] || { fail "$build/$file is missing: build it first"; continue; }
  check_elf "$build/$file"
done

# Every unit of the deliverables compiled with _FORTIFY_SOURCE=2 (the build's compile commands).
unfortified=$(awk -F'"' '/"command":/ {command = $0} /"file":/ {if (command !~ /_FORTIFY_SOURCE=2/ && $4 !~ /\/(tests|bench|fuzz)\//) print $4}' \
  "$build/compile_commands.json")
[ -z "$unfortified" ] || fail "compiled without _FORTIFY_SOURCE=2: $(tr '\n' ' ' <<<"$unfortified")"

# Every ELF file of the packages, as installed.
shopt -s nullglob
debs=("$root"/build-package/*.deb)
if [ ${#debs[@]} -eq 0 ]; then
  fail "no package in $root/build-package: run scripts/ci-package.sh first"
else
  unpacked=$(mktemp -d /tmp/kx720-ci-hardening-XXXXXX)
  trap 'rm -rf "$unpacked"' EXIT
  for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$unpacked"; done
  while IFS= read -r file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && check_elf "$file"
  done < <(find "$unpacked" -type f)
  tags=$(lintian --display-info --tags hardening-no-bindnow,hardening-no-relro,hardening-no-pie \
    "${debs[@]}" || true)
  [ -z "$tags" ] || fail "lintian: $tags"
fi

[ "$failures" -eq 0 ] || { echo "ci-hardening: $failures problems" >&2; exit 1; }
echo "ci-hardening: all hardened, no empty RUNPATH entry"
