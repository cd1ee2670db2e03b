#!/usr/bin/env bash
# The Ansible collection's checks, one per call, each in an output folder of its own:
#   tests/ansible/run.sh doc OUT                 ansible-doc renders both modules
#   tests/ansible/run.sh build OUT               ansible-galaxy packs the collection, and the package installs
#   tests/ansible/run.sh playbook OUT SIM        keyboard.yml against tessarinctl-sim (an absolute path)
#   tests/ansible/run.sh units OUT               ansible-test units: the modules with tessarinctl's run mocked
#   tests/ansible/run.sh sanity OUT              ansible-test sanity, offline with Debian's linters
#   tests/ansible/run.sh lint OUT                ansible-lint's production profile: the collection, the
#                                                README's playbook and keyboard.yml
#   tests/ansible/run.sh readme OUT SIM          the README's playbook run as printed (readme_check.py)
set -euo pipefail
check=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../../ansible" && pwd)
collection=$source_tree/ansible_collections/tessarin/keyboard

rm -rf "$out"
mkdir -p "$out/home"
: >"$out/ansible.cfg"
# Nothing of the user's Ansible set-up is read, and nothing is written into the source tree.
export ANSIBLE_HOME=$out/home ANSIBLE_LOCAL_TEMP=$out/home/tmp ANSIBLE_REMOTE_TEMP=$out/home/tmp
export ANSIBLE_CONFIG=$out/ansible.cfg ANSIBLE_COLLECTIONS_PATH=$source_tree ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=false
export ANSIBLE_NOCOLOR=1 PYTHONDONTWRITEBYTECODE=1

readme_playbook() {  # DEST: the README's keyboards.yml, as printed
  awk '/a playbook \(`keyboards.yml`\)/ { found = 1 }
       found && inside && /^```$/ { exit }
       inside { print }
       found && /^```yaml$/ { inside = 1 }' "$here/../../README.md" >"$1"
  [ -s "$1" ] || { echo "README.md: no keyboards.yml playbook found" >&2; exit 1; }
}

# ansible-test runs in a copy of the collection (it writes tests/output/ there), a git work tree
# of its own (inside this one, whose build/ git ignores, it would find no file to test), with the
# Python it was installed for first on PATH and a HOME of its own (it keeps its environments there).
ansible_test() {  # COMMAND ARGUMENTS...
  local copy=$out/ansible_collections/tessarin/keyboard python
  mkdir -p "$copy"
  tar -C "$collection" --exclude=tests/output --exclude=__pycache__ -c . | tar -C "$copy" -x
  git -C "$copy" init -q && git -C "$copy" add -A
  python=$(sed -n '1s/^#! *//p' "$(command -v ansible-test)")
  (cd "$copy" && HOME=$out/home PATH=$(dirname "$python"):$PATH \
     "$python" "$here/ansible_test_offline.py" "$1" --local --color no \
     --python "$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')" "${@:2}") 2>&1 |
    tee "$out/ansible-test.txt"
  [ "${PIPESTATUS[0]}" = 0 ] || exit 1
  if grep -F 'All targets skipped' "$out/ansible-test.txt"; then echo "ansible-test found nothing to test" >&2; exit 1; fi
}

doc() {  # MODULE: its page has options, examples and return values
  ansible-doc "tessarin.keyboard.$1" >"$out/$1.txt"
  for heading in 'OPTIONS (= is mandatory):' 'EXAMPLES:' 'RETURN VALUES:'; do
    grep -qF "$heading" "$out/$1.txt" || { echo "ansible-doc $1: no \"$heading\"" >&2; exit 1; }
  done
}

case $check in
  doc)
    doc keyboard_config
    doc keyboard_info
    grep -q '^= model' "$out/keyboard_config.txt"
    ;;
  build)
    ansible-galaxy collection build "$collection" --output-path "$out"
    package=$out/tessarin-keyboard-$(sed -n 's/^version: *//p' "$collection/galaxy.yml").tar.gz
    tar -tzf "$package" >"$out/contents.txt"
    for file in MANIFEST.json LICENSE changelogs/changelog.yaml meta/runtime.yml README.md \
                plugins/module_utils/tessarinctl.py plugins/module_utils/keyboard_module.py \
                plugins/doc_fragments/tessarinctl.py \
                plugins/modules/keyboard_config.py plugins/modules/keyboard_info.py; do
      grep -qx "$file" "$out/contents.txt" || { echo "$package lacks $file" >&2; exit 1; }
    done
    tar -xzOf "$package" LICENSE | cmp - "$here/../../LICENSE" || { echo "$package: LICENSE is not the project's" >&2; exit 1; }
    if grep -E '__pycache__|\.pyc$|\.tar\.gz$' "$out/contents.txt"; then echo "$package holds build leftovers" >&2; exit 1; fi
    ANSIBLE_COLLECTIONS_PATH=$out/installed ansible-galaxy collection install "$package" -p "$out/installed"
    ANSIBLE_COLLECTIONS_PATH=$out/installed doc keyboard_config
    ;;
  playbook)
    mkdir "$out/work"
    ansible-playbook -i "$here/inventory.ini" "$here/keyboard.yml" -e "sim=$3" -e "work=$out/work" -e "vendor=${TESSARIN_VENDOR_ID:-0xFFF0}"
    ;;
  units)
    ansible_test units --num-workers 1
    ;;
  sanity)
    ansible_test sanity
    ;;
  lint)
    # The playbooks find the collection in collections/ beside them, as ansible-lint resolves it.
    mkdir -p "$out/playbooks/collections/ansible_collections/tessarin"
    cp -r "$collection" "$out/playbooks/collections/ansible_collections/tessarin/"
    cp "$here/keyboard.yml" "$out/playbooks/"
    readme_playbook "$out/playbooks/keyboards.yml"
    export HOME=$out/home
    (cd "$out/playbooks/collections/ansible_collections/tessarin/keyboard" &&
       ansible-lint --profile production --offline --nocolor --strict)
    (cd "$out/playbooks" && ansible-lint --profile production --offline --nocolor --strict keyboard.yml keyboards.yml)
    ;;
  readme)
    # The terminal is this machine, a fresh one: no tessarinctl until dpkg installs the package,
    # and dpkg records what it is asked to install; installing puts tessarinctl on PATH, as
    # tessarinctl-sim on a bus of three keyboards (the second refusing to open). Everything else
    # is the real thing.
    work=$out/work
    mkdir -p "$work/bin" "$work/package" "$work/deb/DEBIAN"
    readme_playbook "$work/keyboards.yml"
    deb=$(sed -n 's/^ *tessarinctl_deb: *//p' "$work/keyboards.yml")
    [ -n "$deb" ] || { echo "README.md: the playbook names no tessarinctl_deb" >&2; exit 1; }
    printf 'Package: tessarinctl\nVersion: 1.0.0\nArchitecture: %s\nMaintainer: tests <tests@example.invalid>\nDescription: stand-in\n' \
      "$(dpkg --print-architecture)" >"$work/deb/DEBIAN/control"
    dpkg-deb --build "$work/deb" "$work/$deb" >/dev/null
    # The keyboards carry the vendor ID of the build under test.
    sed "s/0xFFF0/${TESSARIN_VENDOR_ID:-0xFFF0}/g" "$here/three-keyboards.json" > "$work/bus.json"
    printf '#!/bin/sh\necho "$*" >>"%s/tessarinctl.calls"; exec "%s" --bus "%s/bus.json" "$@"\n' \
      "$work" "$3" "$work" >"$work/package/tessarinctl"
    cat >"$work/bin/dpkg" <<EOF
#!/bin/sh
case " \$* " in
  *" --simulate "*) echo "\$*" >>"$work/dpkg.calls"; exit 0 ;;
  *" -i "*) echo "\$*" >>"$work/dpkg.calls"; exec cp "$work/package/tessarinctl" "$work/bin/" ;;
esac
exec "$(command -v dpkg)" "\$@"
EOF
    chmod +x "$work/package/tessarinctl" "$work/bin/dpkg"
    # What hides a tessarinctl this machine may have from the playbook: not executable.
    : >"$work/absent"
    printf '[terminals]\nlocalhost ansible_connection=local ansible_python_interpreter="{{ ansible_playbook_python }}" %s\n' \
      'ansible_become=false keyboard_model=zl-b2 keyboard_host=dos' >"$work/inventory.ini"
    # The playbook copies the package to the terminal's /tmp: each run gets a /tmp of its own
    # (a private mount namespace), so that two test runs on one machine never meet there; and
    # there, any tessarinctl of this machine's is hidden, so that the terminal is a fresh one.
    mkdir "$work/tmp"
    private_tmp=(unshare --mount --propagation private)
    [ "$(id -u)" = 0 ] || private_tmp+=(--map-root-user)
    if ! "${private_tmp[@]}" true 2>/dev/null; then
      echo "skipped: \`${private_tmp[*]}\` is not permitted here, and the playbook must not write to this machine's /tmp" >&2
      exit 77
    fi
    # As the README runs it: what would change, then for real; a callback records each result.
    statuses=()
    for run in check converge; do
      options=()
      [ $run = check ] && options=(--check --diff)
      status=0
      PATH=$work/bin:$PATH TASK_RESULTS=$work/$run.jsonl ANSIBLE_CALLBACK_PLUGINS=$here/callback_plugins \
        ANSIBLE_CALLBACKS_ENABLED=task_results \
        "${private_tmp[@]}" "$here/fresh_terminal.sh" "$work/tmp" "$work/absent" \
          "$(realpath "$out")" "$(realpath "$here/../..")" "$(realpath "$3")" -- \
        ansible-playbook -i "$work/inventory.ini" "$work/keyboards.yml" "${options[@]}" || status=$?
      statuses+=("$status")
    done
    python=$(ansible --version | sed -n 's/^  python version = .*(\(.*\))$/\1/p')
    "${python:-python3}" "$here/readme_check.py" "$work" "$deb" "${statuses[@]}"
    ;;
  *) echo "usage: $0 doc|build|playbook|units|sanity|lint|readme OUT [SIM]" >&2; exit 2 ;;
esac
