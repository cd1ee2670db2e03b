#!/usr/bin/env bash
# The README's set-up as a newcomer meets it: in a fresh, minimal Debian 12 (a debootstrap'd
# bookworm with git and make only, from the archive this machine's apt uses), `make demo` without
# a display installs what it needs, builds and says so in one line; then the README's headless
# scenario runs and prints its golden transcript. Fails when either does.
#   tools/fresh/readme-setup-test.sh [WORK_DIR]      (default: build/fresh-debian; as root)
# WORK_DIR keeps the packed base (made once), the chroot's downloaded packages and, after a
# failure, the chroot itself. JOBS limits the build's parallel jobs.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$src/build/fresh-debian}
jobs=${JOBS:-$(nproc)}
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap and chroot)" >&2; exit 1; }
for tool in debootstrap zstd unshare chroot apt-get; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (tools/install-deps.sh --all installs it)" >&2; exit 1; }
done
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root

# The Debian archive this machine's apt reads bookworm from, and its other bookworm suites.
mapfile -t sources < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
                         'Created-By: Packages' | awk '$2 ~ /^bookworm(-|$)/' | sort -u)
mirror=$(printf '%s\n' "${sources[@]}" | awk '$2 == "bookworm" { print $1; exit }')
[ -n "$mirror" ] || { echo "$0: this machine's apt has no bookworm archive to build the chroot from" >&2; exit 1; }

# A mount left under the chroot would make its removal reach into this machine's /dev or /sys;
# the mounts are made in a private mount namespace that ends with the run, so this is a guard.
remove_root() {
  if [ -d "$root" ]; then
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
      echo "$0: something is still mounted under $root: not removing it" >&2; exit 1
    fi
    rm -rf "$root"
  fi
}

# The base, made once: keyed by what it was made from, so another mirror makes it again.
base=$work/base.tar.zst
# shellcheck disable=SC2054  # --include takes a comma-separated list
options=(--variant=minbase --include=git,make,ca-certificates)
recipe="debootstrap ${options[*]} bookworm DIR $mirror"
if [ ! -s "$base" ] || [ "$(cat "$base.recipe" 2>/dev/null)" != "$recipe" ]; then
  echo "making the Debian 12 base once: $recipe"
  remove_root
  debootstrap "${options[@]}" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { echo "$0: debootstrap failed, see $work/debootstrap.log" >&2; exit 1; }
  rm -f "$root"/var/cache/apt/archives/*.deb
  tar -C "$root" --zstd -cf "$base.part" . && mv "$base.part" "$base"
  printf '%s\n' "$recipe" >"$base.recipe"
fi
remove_root
mkdir -p "$root"
tar -C "$root" --zstd -xf "$base"

# apt as this machine has it: the same archives and the same checks of their dates.
rm -f "$root"/etc/apt/sources.list.d/*
printf 'deb %s\n' "${sources[@]}" >"$root/etc/apt/sources.list"
valid='' date='' http_proxy=''
eval "$(apt-config shell valid Acquire::Check-Valid-Until date Acquire::Check-Date \
                         http_proxy Acquire::http::Proxy)"
{
  [ -z "$valid" ] || echo "Acquire::Check-Valid-Until \"$valid\";"
  [ -z "$date" ] || echo "Acquire::Check-Date \"$date\";"
  [ -z "$http_proxy" ] || echo "Acquire::http::Proxy \"$http_proxy\";"
} >"$root/etc/apt/apt.conf.d/50this-machine"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The tree as it is now (tracked and new files, nothing ignored), where a newcomer's clone is:
# in the chroot's own home folder of its user, read from its password file.
tree="$(awk -F: '$1 == "root" { print $6 }' "$root/etc/passwd")/tessarin-config"
mkdir -p "$root$tree"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
   tar --null -T - -cf -) | tar -xf - -C "$root$tree"

# Downloaded packages are kept for the next run.
mkdir -p "$work/apt-archives/partial"

# Runs COMMAND in the chroot, in the tree, with a newcomer's environment and no display.
in_chroot() {
  unshare --mount --propagation private bash -euc '
    root=$1 archives=$2; shift 2
    mount --rbind /dev "$root/dev"; mount --make-rslave "$root/dev"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"; mount --make-rslave "$root/sys"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' \
    in_chroot "$root" "$work/apt-archives" bash -c 'cd "$0" && exec "$@"' "$tree" "$@"
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "make demo in a fresh Debian 12 without a display"
status=0
in_chroot make demo "JOBS=$jobs" >"$work/make-demo.log" 2>&1 || status=$?
demo=build/default/tools/sim/tessarin-sim
# What the program printed: the lines after make echoes its command, but make's own.
said=$(awk -v cmd="$demo" 'found && !/^make(\[[0-9]+\])?: / { print } $0 == cmd { found = 1 }' \
         "$work/make-demo.log")
if [ ! -x "$root$tree/$demo" ]; then
  fail "make demo built no $demo (status $status); the end of $work/make-demo.log:"
  tail -n 20 "$work/make-demo.log"
elif [ "$(printf '%s\n' "$said" | grep -c .)" -ne 1 ] || ! grep -q 'no display' <<<"$said"; then
  fail "make demo without a display should say so in one line; it said:"
  printf '%s\n' "$said"
else
  echo "ok: it built and said: $said"
fi

# The README's headless scenario, as printed in its set-up section.
scenario_command=$(sed -n '/^## Set-up on a fresh Debian 12 machine/,/^## /p' "$src/README.md" |
                     grep -o '`build/default/tools/sim/tessarin-sim --run [^`]*`' | head -n 1 | tr -d '`')
if [ -z "$scenario_command" ]; then
  fail "the README's set-up section names no headless scenario (tessarin-sim --run ...)"
elif [ -x "$root$tree/$demo" ]; then
  echo "the README's scenario: $scenario_command"
  status=0
  # shellcheck disable=SC2086  # the README's command is words
  in_chroot $scenario_command >"$work/scenario.out" 2>"$work/scenario.err" || status=$?
  scenario=$(awk '{ for (i = 1; i < NF; i++) if ($i == "--run") print $(i + 1) }' <<<"$scenario_command")
  golden=$src/${scenario%.json}.transcript.json
  if [ "$status" -ne 0 ]; then
    fail "the scenario exited $status:"; cat "$work/scenario.err"
  elif [ -f "$golden" ] && ! cmp -s "$work/scenario.out" "$golden"; then
    fail "the scenario's transcript differs from ${golden#"$src"/}:"
    diff "$golden" "$work/scenario.out" | head -n 20
  elif [ -f "$golden" ]; then
    echo "ok: it printed ${golden#"$src"/}"
  else
    echo "ok: it ran"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "the chroot stays in $root for a look; the next run replaces it"
  exit 1
fi
remove_root
echo "the README's set-up works on a fresh Debian 12"
