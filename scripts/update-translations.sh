#!/usr/bin/env bash
# Gathers the marked messages (Tr, TrPlural) of the sources in the given folders and merges them into every
# catalogue po/*.po: new messages arrive untranslated, changed ones fuzzy, vanished ones as obsolete "#~"
# entries. Translate the empty and fuzzy entries (and remove their "fuzzy" mark) afterwards.
#
# --check writes nothing and fails when a message in the sources has no translation or only a fuzzy one,
# or when a translation's placeholders (%1 ... %9) differ from its message's. CTest runs it.
#
# The folders (from the repository root) are those of every program that prints messages, which the build
# knows: run it as `cmake --build build --target update-translations`.
set -euo pipefail
mode=update
if [ "${1:-}" = --check ]; then
  mode=check
  shift
fi
if [ $# -eq 0 ] || [[ "$1" == -* ]]; then
  echo "usage: $0 [--check] FOLDER...; the build passes the folders: cmake --build build --target update-translations" >&2
  exit 2
fi
cd "$(dirname "$0")/.."

template=$(mktemp --suffix=.pot)
trap 'rm -f "$template"' EXIT
mapfile -t sources < <(find "$@" \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
# Placeholders are %1 ... %9, the form Qt's checks know as qt-format; no message is a printf format.
xgettext --language=C++ --qt --from-code=UTF-8 --force-po --sort-by-file --add-comments=TRANSLATORS: \
  --keyword= --keyword=Tr --keyword=TrPlural:1,2 \
  --flag=Tr:1:qt-format --flag=TrPlural:1:qt-format --flag=TrPlural:2:qt-format \
  --package-name=kx720hand --msgid-bugs-address=maintainers@kx720hand.invalid -o "$template" "${sources[@]}"

status=0
for catalogue in po/*.po; do
  if [ "$mode" = check ]; then
    msgfmt --check --statistics -o /dev/null "$catalogue" || status=1
    msgcmp "$catalogue" "$template" || status=1
  else
    msgmerge --quiet --update --backup=none "$catalogue" "$template"
    msgfmt --statistics -o /dev/null "$catalogue"
  fi
done
if [ $status -ne 0 ]; then
  echo "$0: the catalogues lag behind the sources: run $0, then translate the empty and fuzzy entries" >&2
fi
exit $status
