#!/bin/sh
# Runs a command as on a fresh terminal, inside the mount namespace it is started in (unshare):
# /tmp is PRIVATE, where only the folders of this machine's /tmp that hold the KEEP paths are
# seen, and every tessarinctl on PATH is hidden behind HIDE, an empty file that is not executable.
#   fresh_terminal.sh PRIVATE HIDE KEEP... -- COMMAND...
set -eu
private=$1 hide=$2
shift 2
while [ "$1" != -- ]; do
  case $1 in
    /tmp/*) top=${1#/tmp/} top=${top%%/*}
            mkdir -p "$private/$top" && mount --bind "/tmp/$top" "$private/$top" ;;
  esac
  shift
done
shift
mount --rbind "$private" /tmp
for dir in $(printf %s "$PATH:/sbin:/usr/sbin:/usr/local/sbin" | tr : ' '); do
  if [ -e "$dir/tessarinctl" ]; then mount --bind "$hide" "$dir/tessarinctl"; fi
done
exec "$@"
