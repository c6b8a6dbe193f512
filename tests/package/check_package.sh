#!/usr/bin/env bash
# Checks a built korva .deb: its files, its Depends, lintian, and that the
# programs it installs run (korva on the simulated arm, in a lesson folder
# outside the source tree; korva-bridge flash with the firmware installed
# beside it), and its manual pages as man shows them.
# Usage: check_package.sh PACKAGE.deb
set -euo pipefail
deb="$(realpath "$1")"
scratch="$(realpath "$(mktemp -d)")"
tmux=(env -u TMUX tmux -S "$scratch/tmux.socket" -f /dev/null)
cleanup() {
  "${tmux[@]}" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
problems=0
fail() {
  echo "package: $*" >&2
  problems=$((problems + 1))
}

# The files a school's install must have.
files="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
for expected in /usr/bin/korva /usr/bin/korva-check /usr/bin/korva-tra /usr/bin/korva-pupitre \
  /usr/bin/korva-bridge \
  /usr/bin/korva-lecon /usr/bin/korva-web /etc/korva/ports.conf \
  /usr/share/man/{,fr/}man1/{korva,korva-check,korva-tra,korva-pupitre,korva-bridge,korva-web}.1.gz \
  /usr/share/man/{,fr/}man1/korva-lecon.1.gz \
  /usr/share/doc/korva/{copyright,changelog.gz,guide.md} \
  /usr/share/doc/korva/examples/{POSITION.INI,CARRY.TRA,SORT.TXT} \
  /usr/share/korva/web/{index.html,page.js,view.js,screen.js,view.css,three.min.js} \
  /usr/share/korva/web/korva.{js,wasm,data} \
  /usr/share/korva/firmware/korva-bridge-{atmega2560,atmega328p}.hex; do
  grep -qx "$expected" <<<"$files" || fail "missing $expected"
done
unexpected="$(grep -v -E '^/usr/(bin/korva(-check|-tra|-pupitre|-bridge|-web)?|share/(doc/korva|man)(/.*)?)/?$' <<<"$files" |
  grep -v -x -E '/usr/share/korva/?|/usr/share/korva/web/?|/usr/share/korva/web/[^/]+\.(html|js|css|wasm|data)' |
  grep -v -x -E '/usr/share/korva/firmware/?|/usr/share/korva/firmware/korva-bridge-atmega(2560|328p)\.hex' |
  grep -v -x -E '/usr/bin/korva-lecon|/etc/?|/etc/korva/?|/etc/korva/ports.conf' |
  grep -v -x -E '/usr/?|/usr/bin/?|/usr/share/?|/usr/share/doc/?' || true)"
conffiles="$(dpkg-deb -I "$deb" conffiles 2>/dev/null || true)"
[ "$conffiles" = /etc/korva/ports.conf ] || fail "conffiles are '$conffiles', not /etc/korva/ports.conf"
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"

# Depends: exactly the packages of the shared libraries the programs need.
dpkg-deb -x "$deb" "$scratch/root"
# dpkg_owner PATH: the package that installed a library, whichever of /lib
# and /usr/lib (merged on Debian 12) its path names.
dpkg_owner() {
  dpkg -S "$1" 2>/dev/null || dpkg -S "/usr$1" 2>/dev/null || dpkg -S "${1#/usr}" 2>/dev/null
}
needed_packages="$(for program in "$scratch"/root/usr/bin/*; do
  # A script links nothing.
  [ "$(head -c 4 "$program")" = $'\x7fELF' ] || continue
  needed="$(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')"
  ldd "$program" | awk '$2 == "=>" {print $1, $3}' | while read -r library path; do
    if grep -qx "$library" <<<"$needed"; then dpkg_owner "$path" | head -n 1 | cut -d: -f1; fi
  done
done | sort -u)"
depends="$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | sort -u)"
[ "$depends" = "$needed_packages" ] ||
  fail "Depends ($(echo $depends)) is not the linked libraries' packages ($(echo $needed_packages))"

lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 ||
  fail "lintian: $(cat "$scratch/lintian.log")"

for tool in korva-check korva-tra korva-pupitre korva-bridge korva-web; do
  version="$("$scratch/root/usr/bin/$tool" --version)"
  [ "$version" = "$tool $(dpkg-deb -f "$deb" Version)" ] || fail "$tool --version says '$version'"
done
for tool in korva-check korva-tra korva-pupitre korva-bridge korva-lecon korva-web; do
  help="$("$scratch/root/usr/bin/$tool" --help 2>/dev/null)" || fail "$tool --help fails"
  [[ "$help" == "usage: $tool "* ]] || fail "$tool --help prints '$help' on its output"
done

# korva-bridge flash takes, unless told, the firmware installed beside it:
# it names the file before it runs avrdude, which then fails on /dev/null,
# no serial port.
for board in "mega atmega2560" "uno atmega328p"; do
  read -r option mcu <<<"$board"
  flashing="$("$scratch/root/usr/bin/korva-bridge" flash /dev/null --board "$option" 2>&1 || true)"
  grep -qF "écriture de $scratch/root/usr/share/korva/firmware/korva-bridge-$mcu.hex" <<<"$flashing" ||
    fail "korva-bridge flash --board $option does not take the installed firmware: $flashing"
done

# The manual pages as man-db shows them: the French ones with their accents
# under a French locale (generated for this check if the system lacks it),
# the English ones otherwise.
french=fr_FR.UTF-8
if ! locale -a 2>/dev/null | grep -qix 'fr_FR.utf-\?8'; then
  mkdir "$scratch/locale"
  localedef -i fr_FR -f UTF-8 "$scratch/locale/$french" ||
    fail "localedef could not make $french (the locales package)"
fi
# manual LOCALE PAGE: the page as man shows it under LOCALE, from the package.
manual() {
  env -i PATH=/usr/bin:/bin LOCPATH="$scratch/locale" LC_ALL="$1" MANWIDTH=80 \
    MANPATH="$scratch/root/usr/share/man" man -P cat "$2" 2>&1
}
for page in korva korva-check korva-tra korva-pupitre korva-bridge korva-lecon korva-web; do
  shown="$(manual "$french" "$page")"
  grep -q "^NOM" <<<"$shown" || fail "man $page under $french is not the French page: $(head -n 5 <<<"$shown")"
  shown="$(manual C.UTF-8 "$page")"
  grep -q "^NAME" <<<"$shown" || fail "man $page under C.UTF-8 is not the English page: $(head -n 5 <<<"$shown")"
done
grep -qF "pédagogique" <<<"$(manual "$french" korva)" ||
  fail "man korva under $french loses its accents: $(manual "$french" korva | head -n 12)"

# korva-web serving the page's folder as installed: the page, and the
# program with the type browsers compile while it loads.
# http_head PORT PATH: the reply's head to a HEAD request.
http_head() {
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'HEAD %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&3
  timeout 5 cat <&3 | tr -d '\r'
  exec 3<&-
}
"$scratch/root/usr/bin/korva-web" --dir "$scratch/root/usr/share/korva/web" 0 >"$scratch/web.out" &
web_pid=$!
for _ in $(seq 100); do
  grep -q 'http://127.0.0.1:[0-9]*/' "$scratch/web.out" && break
  sleep 0.05
done
web_port="$(grep -o 'http://127.0.0.1:[0-9]*/' "$scratch/web.out" | grep -o '[0-9]*/$' | tr -d /)"
if [ -z "$web_port" ]; then
  fail "korva-web printed no address: $(cat "$scratch/web.out")"
else
  for served in "/index.html text/html" "/korva.wasm application/wasm" "/three.min.js text/javascript"; do
    read -r path type <<<"$served"
    head_reply="$(http_head "$web_port" "$path")"
    grep -q "^HTTP/1.1 200" <<<"$head_reply" && grep -q "^Content-Type: $type" <<<"$head_reply" ||
      fail "korva-web answers $path with: $head_reply"
  done
fi
kill "$web_pid" && wait "$web_pid" || fail "korva-web did not end cleanly on SIGTERM"

# korva itself, on the simulated arm, in a lesson folder korva-lecon makes
# outside the source tree: up to the main menu and out again with a
# confirmed end.
lesson="$scratch/lesson"
cat >"$scratch/run.sh" <<RUN
cd "$scratch" || exit 1
env -i PATH=/usr/bin:/bin HOME="$scratch" TERM=xterm-256color LC_ALL=C.UTF-8 \
  KORVA_CLOCK=virtual KORVA_RECOVERY=off "$scratch/root/usr/bin/korva-lecon" "$lesson"
echo "korva-exit \$?"
exec sleep 600
RUN
"${tmux[@]}" new-session -d -s korva -x 80 -y 25 "sh $scratch/run.sh"
# wait_for TEXT: polls the pane for at most ten seconds.
wait_for() {
  for _ in $(seq 200); do
    "${tmux[@]}" capture-pane -p -t korva | grep -qF "$1" && return 0
    sleep 0.05
  done
  fail "korva never showed '$1': $("${tmux[@]}" capture-pane -p -t korva)"
  return 1
}
if wait_for "C O M M A N D E    D U    R O B O T"; then
  "${tmux[@]}" send-keys -t korva Enter
  wait_for " F1 │ Automatique " && "${tmux[@]}" send-keys -t korva F1
  wait_for "M E N U   P R I N C I P A L" && "${tmux[@]}" send-keys -t korva Escape o
  wait_for "korva-exit 0" || true
  for made in PORT.INI POSITION.INI A/CARRY.TRA A/SORT.TXT; do
    [ -f "$lesson/$made" ] || fail "the lesson folder korva-lecon made holds no $made"
  done
fi

if [ "$problems" -eq 0 ]; then
  echo "package: $(basename "$deb") checked"
else
  exit 1
fi
