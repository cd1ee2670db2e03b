#!/usr/bin/env zsh
# Loads the zsh completion of tessarinctl into an interactive zsh on a pseudo-terminal, presses
# Tab at the end of a few lines and checks what it offers.
#   completion_test.zsh COMPLETION_DIR TESSARINCTL_SIM [--print LINE...]
# With --print it prints the matches at the end of each LINE, one line each, and checks nothing.
# tessarinctl on PATH is tessarinctl-sim on a bus of three keyboards, so that --device offers
# the paths its list prints. The inner shell's compadd prints each match it is given.
emulate -R zsh
zmodload zsh/zpty || { print "zsh has no zpty module"; exit 1 }
completion_dir=${1:a} sim=${2:a}
work=$(mktemp -d)
trap 'zpty -d z 2>/dev/null; rm -rf $work' EXIT
mkdir $work/bin
# The keyboards carry the vendor ID of the build under test.
keyboard='"vendorId": "'"${TESSARIN_VENDOR_ID:-0xFFF0}"'", "productId": "0x4000", "keyboard": {"config": "0x62"},
  "caps": {"UsagePage": "0xFF00", "Usage": 1, "FeatureReportByteLength": 65}'
printf '{"interfaces": [{"path": "/dev/hidraw4", %s}, {"path": "/dev/hidraw7", %s, "fail": {"CreateFileA": 5}},
  {"path": "/dev/hidraw12", %s}]}\n' $keyboard $keyboard $keyboard >$work/three.json
printf '#!/bin/sh\nexec "%s" --bus "%s/three.json" "$@"\n' $sim $work >$work/bin/tessarinctl
chmod +x $work/bin/tessarinctl

# Reads what the inner shell printed until MARK. The read blocks as long as it takes: a loaded
# machine only makes it slower, and ctest's timeout ends a shell that never prints MARK.
read_until() {  # MARK
  reply=
  zpty -r z reply "*$1*"
}

cat >$work/setup.zsh <<EOF
PS1='' PROMPT='' RPROMPT='' PATH=$work/bin:\$PATH
fpath=($completion_dir \$fpath)
autoload -Uz compinit && compinit -u -D
zstyle ':completion:*' list-grouped false
compadd() {
  if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd "\$@"; return; fi
  local -a hits
  builtin compadd -A hits "\$@"
  local ret=\$?
  print -rn -- \${hits/(#b)(*)/<hit>\$match[1]</hit>}
  return ret
}
# Typed ahead while a command still runs, a line meets the terminal's cooked mode, where ^U
# erases it before zsh reads it: each line is typed only once the line editor says it reads.
zle-line-init() { print -rn -- '<zle>' }
zle -N zle-line-init
print '<rea''dy>'
EOF
zpty z zsh -f -i
zpty -w z "setopt extendedglob; source $work/setup.zsh"
read_until '<ready>' || { print "the inner zsh did not start: $reply"; exit 1 }
read_until '<zle>'

# The matches offered at the end of LINE, sorted and joined by spaces, in REPLY.
matches() {  # LINE
  zpty -w -n z "$1"$'\t'
  zpty -w -n z $'\C-u'
  zpty -w z "print '<do''ne>'"
  read_until '<done>'
  local got=$reply
  read_until '<zle>'
  reply=$got
  local -a hits=(${(o)${(M)${(s:</hit>:)reply}:#*<hit>*}##*<hit>})
  REPLY=${(j: :)hits}
}
if [[ ${3:-} == --print ]]; then
  for line in ${@[4,-1]}; do
    matches $line
    print -r -- $REPLY
  done
  exit 0
fi

integer failures=0
# expect "LINE" "EXPECTED REPLY": the matches offered at the end of LINE, sorted.
expect() {
  matches $1
  if [[ $REPLY != $2 ]]; then
    print -r -- "for '$1': expected '$2', got '$REPLY'"
    (( failures++ ))
  fi
}

expect "tessarinctl " "list read scan watch write"
expect "tessarinctl w" "watch write"
expect "tessarinctl write --model " "ZL-A1 ZL-A2 ZL-A3 ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --model zl-b" "ZL-B1 ZL-B2 ZL-B3 ZL-B4"
expect "tessarinctl write --host " "DOS Linux Windows"
expect "tessarinctl write --host win" "Windows"
expect "tessarinctl read --" "--all --device --help --json --log --wait-lock"
expect "tessarinctl list --" "--help --json --log --wait-lock"
expect "tessarinctl --v" "--version"
expect "tessarinctl write --model ZL-B2 --" "--all --device --force --help --host --json --log --no-verify --wait-lock"
expect "tessarinctl write --all --force --host DOS --" "--help --json --log --model --no-verify --wait-lock"
expect "tessarinctl read --log read.log --" "--all --device --help --json --wait-lock"
expect "tessarinctl read --log x --" "--all --device --help --json --wait-lock"
expect "tessarinctl read --json --" "--all --device --help --log --wait-lock"
expect "tessarinctl --json read --" "--all --device --help --log --wait-lock"
expect "tessarinctl read --wait-lock 2 --" "--all --device --help --json --log"
expect "tessarinctl scan --" "--help --json --log"
expect "tessarinctl read --device " "/dev/hidraw12 /dev/hidraw4 /dev/hidraw7"
expect "tessarinctl read --device /dev/hidraw1" "/dev/hidraw12"
(( failures == 0 ))
