#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those still missing.
#   tools/install-deps.sh          the Linux build (make build, make demo) and its tests
#   tools/install-deps.sh --all    also the Windows cross build with Wine, the real-kernel test,
#                                  the Ansible collection's tests and the packages (.deb, MSI)
#   tools/install-deps.sh --package  the Linux build and the packaging tools (.deb, MSI, zip):
#                                  debian/control's Build-Depends and what tools/package/ runs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

# udev gives the build udev's rules directory (udev.pc), where the rule is installed;
# python3-yaml reads the Ansible collection's YAML in the test that the names agree.
base=(cmake ninja-build g++ make pkg-config git qt6-base-dev libgl-dev nlohmann-json3-dev
      libudev-dev udev googletest libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation
      xvfb xauth librsvg2-bin python3-yaml)  # rsvg-convert renders the icon
windows=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32 wine64 imagemagick)
# strace counts the system calls of tessarinctl in make bench-kernel.
linux=(qemu-system-x86 busybox-static cpio linux-image-amd64
       desktop-file-utils appstream mandoc clang libclang-rt-14-dev strace)
# The fleet path's tests: the Ansible collection (ansible-doc, ansible-galaxy, ansible-playbook;
# python3-apt for the README's playbook, whose apt task reads the package; ansible-lint, and the
# linters and pytest plugins that ansible-test sanity and units take from the system offline) and
# the zsh and fish completions of tessarinctl.
fleet=(ansible-core python3-apt ansible-lint pylint python3-pycodestyle yamllint python3-voluptuous
       python3-pytest python3-pytest-xdist python3-pytest-forked shellcheck zsh fish)
# debian/control's Build-Depends, read from there (versions and architectures dropped, the first
# of alternatives), so that the two lists cannot part; debhelper-compat is provided by debhelper.
build_depends() {
  sed -n '/^Build-Depends:/,/^[^ ]/{s/^Build-Depends://;/^[^ ]/d;p}' "$root/debian/control" |
    tr ',' '\n' | sed -e 's/|.*//' -e 's/[[(<].*//' -e 's/[[:space:]]//g' -e '/^$/d' \
                       -e 's/^debhelper-compat$/debhelper/'
}
mapfile -t build_depends_list < <(build_depends)
# The .deb (dpkg-buildpackage wants build-essential besides the Build-Depends; lintian and
# piuparts test it, in a clean chroot that debootstrap makes) and the MSI and zip.
package=(build-essential dpkg-dev fakeroot "${build_depends_list[@]}" lintian
         desktop-file-utils appstream wixl msitools zip piuparts debootstrap)

# make test-fresh: the README's set-up in a fresh Debian 12 chroot, its base packed with zstd.
fresh=(debootstrap zstd)

wanted=("${base[@]}")
case "${1:-}" in
  --all) wanted+=("${windows[@]}" "${linux[@]}" "${fleet[@]}" "${package[@]}" "${fresh[@]}") ;;
  --package) wanted+=("${package[@]}") ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${wanted[@]}"; do installed "$p" || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo=(sudo); else
    echo "missing packages (install them as root): ${missing[*]}" >&2; exit 1
  fi
fi
if printf '%s\n' "${missing[@]}" | grep -qx wine32 && ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "adding the i386 architecture to dpkg: wine32, which runs the 32-bit Windows programs, is an i386 package"
  "${sudo[@]}" dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q -o DPkg::Lock::Timeout=300
"${sudo[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=300 "${missing[@]}"
