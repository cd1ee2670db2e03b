# What the README's playbook did to the simulated terminal of run.sh readme: the package copied
# and handed to dpkg, the two keyboards that open configured, the third reported, and the play
# failed for that one.
#   readme_check.py WORK PACKAGE_FILE_NAME ANSIBLE_PLAYBOOK_STATUS
import json
import sys

work, deb, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
faults = []


def expect(what, got, wanted):
    if got != wanted:
        faults.append('%s: expected %r, got %r' % (what, wanted, got))


with open(work + '/results.jsonl') as f:
    results = [json.loads(line) for line in f]
expect('tasks run', [r['task'] for r in results][1:],
       ['The tessarinctl package on the terminal', 'tessarinctl and the udev rule installed',
        "Every keyboard stores the group's model and host system"])
copied, installed, configured = (results[1:] + [dict(failed=None, result={})] * 3)[:3]
expect('tasks failed', [r['failed'] for r in (copied, installed, configured)], [False, False, True])
copied, installed, configured = (r['result'] for r in (copied, installed, configured))

expect('ansible-playbook status (a task failed)', status, 2)
expect('copy destination', copied.get('dest'), '/tmp/' + deb)
expect('apt changed (%s)' % installed.get('msg'), installed.get('changed'), True)
with open(work + '/dpkg.calls') as f:
    installs = f.read().split('\n')[:-1]
expect('dpkg -i of the copied package', [line.split()[-2:] for line in installs], [['-i', '/tmp/' + deb]])

expect('keyboard_config rc', configured.get('rc'), 4)
expect('keyboards changed', [k['changed'] for k in configured.get('keyboards', [])], [True, False, True])
expect('keyboards failed', [k['path'] for k in configured.get('keyboards', []) if k['error']], ['/dev/hidraw2'])
with open(work + '/bus.json') as f:
    bus = [i['keyboard'] for i in json.load(f)['interfaces']]
expect('stored bytes', [k['config'] for k in bus], ['0x45', '0x62', '0x45'])
expect('write requests', [k.get('writes', 0) for k in bus], [1, 0, 1])
with open(work + '/tessarinctl.calls') as f:
    expect('tessarinctl runs', f.read().split('\n')[:-1],
           ['read --all --json', 'write --model ZL-B2 --host DOS --all --json'])

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
