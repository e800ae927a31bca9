#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks what a user
# gets: the commands on PATH lead to the program folder, where the language
# file and the help lie beside the programs; kelvara-cli runs from there; the
# desktop entry, icon, AppStream file and manual page are in place and valid.
#
#   install_test.sh BUILD_DIR SOURCE_DIR APP_ID HELP_FILE_BUILT(0|1) PROGRAM...
set -euo pipefail
build=$1 source=$2 app_id=$3 chm_built=$4
shift 4
programs=("$@")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

stage=$(mktemp -d "${TMPDIR:-/tmp}/kelvara-install-test.XXXXXX")
trap 'rm -rf "$stage"' EXIT
prefix=/usr
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$stage.log" 2>&1 ||
  { cat "$stage.log" >&2; rm -f "$stage.log"; fail "cmake --install"; exit 1; }
rm -f "$stage.log"
root=$stage$prefix

# The commands on the staged PATH, and the folder each program finds its files
# in: the folder of the program file with links resolved, as /proc/self/exe
# reports it.
export PATH=$root/bin:$PATH
for program in "${programs[@]}"; do
  command=$(command -v "$program" || true)
  if [[ $command != "$root/bin/$program" ]]; then
    fail "$program is not the staged command on PATH (found '${command}')"
    continue
  fi
  real=$(readlink -f "$command")
  [[ -x $real && $real == "$stage"/* ]] || { fail "$command does not lead into the staged tree ($real)"; continue; }
  [[ ! -L $command || $(readlink "$command") != /* ]] || fail "$command is an absolute link"
  dir=$(dirname "$real")
  for language in English German; do
    [[ -f $dir/Languages/$language.lng ]] || fail "$program: no Languages/$language.lng beside it in $dir"
  done
  [[ -f $dir/help/index.html ]] || fail "$program: no help/index.html beside it in $dir"
  if [[ $chm_built == 1 ]]; then
    [[ -f $dir/Kelvara.chm ]] || fail "$program: no Kelvara.chm beside it in $dir"
    [[ $(head -c 4 "$dir/Kelvara.chm") == ITSF ]] || fail "Kelvara.chm is not a compiled help file"
  fi
done

# kelvara-cli runs from the staged PATH.
if out=$(cd / && kelvara-cli --help 2>&1); then
  [[ $out == *"Usage: kelvara-cli"* ]] || fail "kelvara-cli --help printed: $out"
else
  fail "kelvara-cli --help failed: $out"
fi

# The HTML help is documentation too.
[[ -f $root/share/doc/kelvara/html/index.html ]] || fail "no HTML help in share/doc/kelvara/html"

# The manual page.
man_page=$root/share/man/man1/kelvara-cli.1.gz
[[ -f $man_page ]] || man_page=$root/share/man/man1/kelvara-cli.1
if [[ ! -f $man_page ]]; then
  fail "no manual page kelvara-cli.1"
elif command -v groff >/dev/null; then
  warnings=$( (zcat -f "$man_page" | LC_ALL=C.UTF-8 groff -man -ww -z) 2>&1)
  [[ -z $warnings ]] || fail "groff warns about the manual page: $warnings"
fi

# The desktop entry, its icon and the AppStream file come with the desktop
# program; without it only the entry's source is checked.
desktop=$root/share/applications/$app_id.desktop
if ! command -v desktop-file-validate >/dev/null; then
  fail "desktop-file-validate is missing (Debian: desktop-file-utils; run tools/install-deps)"
elif [[ " ${programs[*]} " == *" kelvara "* ]]; then
  if [[ ! -f $desktop ]]; then
    fail "no desktop entry $desktop"
  else
    desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [[ $(command -v "$exec_program") == "$root/bin/$exec_program" ]] ||
      fail "the desktop entry starts '$exec_program', which is not a staged command"
  fi
  [[ -f $root/share/icons/hicolor/scalable/apps/$app_id.svg ]] || fail "no application icon"
  metainfo=$root/share/metainfo/$app_id.metainfo.xml
  if [[ ! -f $metainfo ]]; then
    fail "no AppStream file $metainfo"
  elif command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli validate $metainfo"
  fi
else
  echo "kelvara is not built: its desktop entry is not installed; checking the entry's source only"
  desktop-file-validate "$source/packaging/$app_id.desktop" || fail "desktop-file-validate"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed layout checked: ${programs[*]}"
