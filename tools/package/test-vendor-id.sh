#!/usr/bin/env bash
# Feeds the ways people write a vendor ID through every entry point of the build and checks that
# each output names the same ID: a CMake configuration (its cache, the compiler's define read
# back by the compiler itself, the udev rule, both metainfo files), debian/rules (the version and
# the packages' description text), the package scripts' reading (cmake -P), and the given
# build's own tessarinctl --version. Values that are no vendor ID are refused by each entry point
# before anything is built, in one line that says how to write the ID.
#   tools/package/test-vendor-id.sh WORK_DIR CXX [ITS_VENDOR_ID TESSARINCTL]
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: test-vendor-id.sh WORK_DIR CXX [ITS_VENDOR_ID TESSARINCTL]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1 cxx=$2 ctl_id=${3:-} ctl=${4:-}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
hint='write the ID as lsusb shows it, e.g. 1a2b'

configure() {  # DIR VALUE: the project without tests or window, as far as configuring goes
  cmake -S "$root" -B "$1" -DTESSARIN_WITH_TESTS=OFF -DBUILD_TESTING=OFF -DTESSARIN_WITH_QT=OFF \
        -DCMAKE_CXX_COMPILER="$cxx" -DTESSARIN_TARGET_VENDOR_ID="$2"
}
rules_line() {  # VARIABLE...: debian/rules' own values for $TESSARIN_VENDOR_ID
  local show=
  for v in "$@"; do show+="\$($v)|"; done
  (cd "$root" && make -s -f debian/rules --eval "tessarin-show: ; @echo '$show'" tessarin-show)
}

# value as typed | the one form | lowercase as udev reads sysfs
accepted=(
  "0123|0x0123|0123"
  "0x0123|0x0123|0123"
  "1A2B|0x1A2B|1a2b"
  "0x1a2b|0x1A2B|1a2b"
  "0XfFf0|0xFFF0|fff0"
)
for row in "${accepted[@]}"; do
  IFS='|' read -r typed id lower <<<"$row"
  upper=${id#0x}
  dir=$work/$typed
  echo "== $typed"
  configure "$dir" "$typed" >"$dir.log" 2>&1 || { fail "$typed: the configuration failed (see $dir.log)"; continue; }
  cached=$(sed -n 's/^TESSARIN_TARGET_VENDOR_ID:[A-Z]*=//p' "$dir/CMakeCache.txt")
  [ "$cached" = "$id" ] || fail "$typed: the cache holds $cached"
  # The define as the compiler gets it, and the number the compiler makes of it.
  defines=$(grep -o 'TESSARIN_TARGET_VENDOR_ID=[^ "]*' "$dir/compile_commands.json" | sort -u)
  [ "$defines" = "TESSARIN_TARGET_VENDOR_ID=$id" ] || fail "$typed: the compiler is given ${defines//$'\n'/, }"
  printf '#include <cstdio>\nint main() { std::printf("%%04X", unsigned(TESSARIN_TARGET_VENDOR_ID)); }\n' >"$dir/id.cpp"
  "$cxx" -D"${defines:-TESSARIN_TARGET_VENDOR_ID=0}" -o "$dir/id" "$dir/id.cpp" &&
    [ "$("$dir/id")" = "$upper" ] || fail "$typed: C++ reads the define as $("$dir/id" 2>/dev/null)"
  grep -q "ATTRS{idVendor}==\"$lower\", ATTRS{idProduct}==\"4000\"" "$dir/packaging/linux/70-tessarin-config.rules" ||
    fail "$typed: the udev rule says $(grep -o 'idVendor}=="[^"]*"' "$dir/packaging/linux/70-tessarin-config.rules")"
  for metainfo in "$dir"/packaging/linux/*.metainfo.xml; do
    grep -q "<modalias>usb:v${upper}p4000d\*</modalias>" "$metainfo" &&
      grep -q "USB vendor ID $upper and product ID 4000" "$metainfo" ||
      fail "$typed: $(basename "$metainfo") names another ID"
  done
  [ "$(cmake -DTESSARIN_TARGET_VENDOR_ID="$typed" -P "$root/cmake/vendor_id.cmake")" = "$id" ] ||
    fail "$typed: the package scripts' reading differs"
  if line=$(TESSARIN_VENDOR_ID=$typed rules_line vendor_id version vendor_text); then
    IFS='|' read -r rules_id rules_version rules_text _ <<<"$line"
    [ "$rules_id" = "$id" ] || fail "$typed: debian/rules passes $rules_id to CMake"
    [[ $rules_text == *"USB vendor ID $upper"[\ :]* ]] || fail "$typed: the package description says \"$rules_text\""
    if [ "$id" = 0xFFF0 ]; then
      [[ $rules_version == *~placeholder ]] || fail "$typed: the placeholder's version is $rules_version"
    else
      [[ $rules_version != *~placeholder ]] || fail "$typed: vendor $id gets the version $rules_version"
    fi
  else
    fail "$typed: debian/rules refused it"
  fi
done

# Each entry point refuses these with the hint, before building anything.
refused=("123" "12345" "0x12g4" "" "0x" "1a 2b" "0x0x1a2b" "#1a2b")
for typed in "${refused[@]}"; do
  echo "== refused: \"$typed\""
  dir=$work/refused
  rm -rf "$dir"
  if configure "$dir" "$typed" >"$dir.log" 2>&1; then
    fail "\"$typed\": the configuration went on"
  else
    grep -qF "the vendor ID \"$typed\" is not four hexadecimal digits: $hint" "$dir.log" ||
      fail "\"$typed\": the configuration gave no hint: $(head -c 300 "$dir.log")"
  fi
  [ -z "$(cmake -DTESSARIN_TARGET_VENDOR_ID="$typed" -P "$root/cmake/vendor_id.cmake" 2>/dev/null)" ] ||
    fail "\"$typed\": the package scripts' reading took it"
  [ -z "$typed" ] && continue  # make and the scripts treat an empty setting as none
  if out=$(TESSARIN_VENDOR_ID=$typed rules_line vendor_id 2>&1); then
    fail "\"$typed\": debian/rules took it as $out"
  else
    [ "$(wc -l <<<"$out")" -eq 1 ] && grep -qF "$hint" <<<"$out" || fail "\"$typed\": debian/rules said: $out"
  fi
  if out=$(TESSARIN_VENDOR_ID=$typed "$root/tools/package/build-deb.sh" "$work/package" 2>&1); then
    fail "\"$typed\": build-deb.sh built a package"
  else
    [ "$out" = "the vendor ID \"$typed\" is not four hexadecimal digits: $hint" ] ||
      fail "\"$typed\": build-deb.sh said: $out"
  fi
done

if [ -n "$ctl" ]; then
  echo "== $(basename "$ctl") --version"
  "$ctl" --version | grep -q "looks for the keyboard with vendor $ctl_id and product 0x4000" ||
    fail "$ctl --version does not name its build's vendor $ctl_id"
fi

if [ "$failures" -ne 0 ]; then echo "test-vendor-id.sh: $failures check(s) failed" >&2; exit 1; fi
echo "test-vendor-id.sh: every entry point reads the vendor ID one way"
