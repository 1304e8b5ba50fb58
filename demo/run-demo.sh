#!/bin/sh
# The demo BBS: lays out a door directory and a synthetic BBS under DEMO_DIR (once; a second
# run keeps the demo caller's saved colors and the BBS's colors) and starts the door on this
# terminal as a BBS does, through hueward-door and the drop file it writes for the caller of
# node 1 (the package's sample DOOR.SYS). When the door ends it shows the BBS's colors before
# and after, as HUEDUMP prints them and as the door's preview of the BBS draws them.
#
#   sh demo/run-demo.sh BIN_DIR DEMO_DIR      (make demo runs it; make demo-reset starts over)
set -eu

bin=${1:?usage: run-demo.sh BIN_DIR DEMO_DIR}
demo=${2:?usage: run-demo.sh BIN_DIR DEMO_DIR}

say() { printf '%s\n' "$*"; }
die() { printf 'make demo: %s\n' "$*" >&2; exit 1; }

for p in HUEWARD HUEPUSH HUEDUMP hue-mkhost hueward-door; do
  [ -x "$bin/$p" ] || die "$bin/$p has not been built yet, so the demo cannot run (make builds it)"
done

mkdir -p "$demo"
demo=$(cd "$demo" && pwd -P)  # as the door sees its own path: links followed
door="$demo/door"
host="$demo/host"
node="$demo/node1"

# The programs keep DOS-sized paths: HUEDUMP and HUEPUSH take a BBS directory of at most 60
# characters, the door a door directory of at most 67 characters, 68 with its trailing slash.
# The demo's host/ and door/ are as long as each other, so the first limit is the one met.
if [ "${#host}" -gt 60 ]; then
  die "the demo's BBS directory $host has ${#host} characters, and HUEDUMP and HUEPUSH take a BBS directory of at most 60 characters (the door at most 67 characters, 68 with its trailing slash); run the demo elsewhere, e.g. make demo DEMO_DIR=/tmp/hueward-demo"
fi

# The door directory: fresh copies of the programs every time (so a rebuild is used), the
# configuration and the user file only once.
mkdir -p "$door" "$node"
for p in HUEWARD HUELOAD HUEDUMP HUEPUSH hueward-door; do
  if [ -x "$bin/$p" ]; then
    cp "$bin/$p" "$door/.$p.new" && mv -f "$door/.$p.new" "$door/$p"
  fi
done
if [ ! -f "$door/HUEWARD.CFG" ]; then
  cat > "$door/HUEWARD.CFG" <<'CFG'
; The demo BBS's door configuration: the heading, two unused lines, the default colors.
The Demo BBS
spare line
reserved line
7 15 1 11 14 10 12 13 12 3 14
CFG
fi
if [ ! -f "$door/HUEWARD.DAT" ]; then
  "$door/HUEWARD" /X < /dev/null || die "HUEWARD /X could not create $door/HUEWARD.DAT"
fi

# The BBS: a synthetic CONFIG.SL2 (4 nodes, the default colors) and NODES.SL2.
if [ ! -f "$host/CONFIG.SL2" ]; then
  mkdir -p "$host"
  "$bin/hue-mkhost" --node-count 4 --current-node 1 --colors "7 15 1 11 14 10 12 13 12 3 14" \
    "$host" > /dev/null || die "hue-mkhost could not make the demo BBS in $host"
fi

names="Normal_Text Inverse_Text Inverse_Background Command Subboard_Highlight Heading
Input/Chat_Mode Special_Messages Error_Messages Alternate Prompt"

# The SGR sequence of a PC color pair: PC colors 8-15 bold, backgrounds 0-7.
sgr() {
  fg=$(($1 & 15))
  bg=$(($2 & 7))
  ansi=$(echo "0 4 2 6 1 5 3 7" | cut -d' ' -f$(((fg & 7) + 1)))
  bgansi=$(echo "0 4 2 6 1 5 3 7" | cut -d' ' -f$((bg + 1)))
  bold=""
  [ "$fg" -ge 8 ] && bold="1;"
  printf '\033[0;%s3%s;4%sm' "$bold" "$ansi" "$bgansi"
}

off=$(printf '\033[0m')

# The door's preview (rows 20 and 21 of the editor) in the colors of the color line COLORS:
# each part in the color of the item whose role it plays, on black; the bar in the inverse
# text color on the inverse background.
scene() {
  set -- $1
  # Eleven numbers, or HUEDUMP could not read the BBS.
  if [ "$#" -ne 11 ] || [ -n "$(printf '%s' "$*" | tr -d '0-9 ')" ]; then
    say "     (HUEDUMP printed no colors)"
    return 0
  fi
  n=$(sgr "$1" 0) bar=$(sgr "$2" "$3") cmd=$(sgr "$4" 0) sub=$(sgr "$5" 0) head=$(sgr "$6" 0)
  input=$(sgr "$7" 0) special=$(sgr "$8" 0) error=$(sgr "$9" 0) alt=$(sgr "${10}" 0)
  prompt=$(sgr "${11}" 0)
  printf '     %sMain Menu%s %s Msg 12/40 %s %sin%s %sGeneral Chat%s %s(3 new)%s  %sYou have new mail.%s\n' \
    "$head" "$off" "$bar" "$off" "$n" "$off" "$sub" "$off" "$alt" "$off" "$special" "$off"
  printf '     %sR%sead%s %sP%sost%s %sG%soodbye%s  %sCommand: %sX%s  %sUnknown command!%s\n' \
    "$cmd" "$n" "$off" "$cmd" "$n" "$off" "$cmd" "$n" "$off" "$prompt" "$input" "$off" \
    "$error" "$off"
}

# The items whose colors differ between the color lines BEFORE and AFTER, by name.
changes() {
  i=1
  while [ "$i" -le 11 ]; do
    b=$(echo "$1" | cut -d' ' -f"$i")
    a=$(echo "$2" | cut -d' ' -f"$i")
    name=$(echo $names | cut -d' ' -f"$i" | tr _ ' ')
    [ "$a" != "$b" ] && say "  changed: $name $b -> $a"
    i=$((i + 1))
  done
  [ "$1" != "$2" ] || say "  no color changed"
}

colors() { "$door/HUEDUMP" "$host" | tr -d '\r'; }

before=$(colors)
case $before in
  *[!0-9\ ]* | "") die "HUEDUMP could not read the demo BBS: $before" ;;
esac

if [ -t 1 ] && size=$(stty size 2>/dev/null); then
  rows=${size% *}
  cols=${size#* }
  if [ "$rows" -lt 24 ] || [ "$cols" -lt 80 ]; then
    say "This terminal is ${cols}x${rows}; the door needs 80x24 (80x25 shows the status line)."
    say "Make the window larger and run make demo again."
    exit 1
  fi
fi

say "Demo BBS:  $host"
say "Door:      $door"
say "You are Demo Caller on node 1 with 60 minutes: the demo writes the drop file"
say "$node/DOOR.SYS and starts the door through hueward-door, as a BBS does."
say "In the door, Up and Down pick an item, Left and Right or the letters"
say "B C G M R W Y change its color, F1 turns the help box, and ESC keeps the"
say "colors and leaves."
if [ -t 0 ]; then
  printf 'Press Return to start the door. '
  read -r _ || true
fi

# The node's drop file, written afresh for every call as a BBS writes it: the sample DOOR.SYS
# (Demo Caller, security level 50, 60 minutes left, node 1).
sample="$(dirname "$0")/../dist/DOOR.SYS"
cp "$sample" "$node/DOOR.SYS" || die "cannot write the drop file $node/DOOR.SYS"

status=0
(cd "$node" && env -u COMSPEC SLBBS="$host" "$door/hueward-door" "$node/DOOR.SYS") || status=$?

after=$(colors)
say ""
say "HUEWARD ended with exit status $status."
say "The demo BBS's colors, as HUEDUMP prints them:"
say "  before: $before"
say "  after:  $after"
say ""
say "The BBS's colors where the BBS uses them, as the door's preview shows them:"
say "  before:"
scene "$before"
say "  after:"
scene "$after"
changes "$before" "$after"
say ""
say "make demo again starts from demo_caller's saved colors; make demo-reset"
say "starts over. The manual pages: man -l docs/man/hueward.1 (and hueload.1,"
say "huedump.1, huepush.1, hueward-door.1); the sysop's guide: docs/sysop-guide.md."
exit "$status"
