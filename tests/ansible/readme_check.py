# What the README's playbook did to the simulated terminal of run.sh readme, a fresh one, run
# first with --check --diff and then for real: the package copied and handed to dpkg (simulated,
# then installed); the check run, without tessarinctl yet, said a change would come and warned
# why; the real run configured the two keyboards that open and failed for the third.
#   readme_check.py WORK PACKAGE_FILE_NAME CHECK_RUN_STATUS REAL_RUN_STATUS
import json
import os
import sys

work, deb = sys.argv[1], sys.argv[2]
statuses = [int(s) for s in sys.argv[3:5]]
TASKS = ['The tessarinctl package on the terminal', 'The package installed, tessarinctl and the udev rule',
         "Every keyboard stores the group's model and host system"]
faults = []


def expect(what, got, wanted):
    if got != wanted:
        faults.append('%s: expected %r, got %r' % (what, wanted, got))


def lines(name):
    with open('%s/%s' % (work, name)) as f:
        return f.read().split('\n')[:-1]


expect('ansible-playbook statuses (a task failed in the real run only)', statuses, [0, 2])
for run in ('check', 'converge'):
    results = [json.loads(line) for line in lines(run + '.jsonl')][1:]  # after gathering facts
    expect(run + ': tasks', [r['task'] for r in results], TASKS)
    expect(run + ': tasks failed', [r['failed'] for r in results], [False, False, run == 'converge'])
    copied, installed, configured = ([r['result'] for r in results] + [{}] * 3)[:3]
    expect(run + ': copy destination', copied.get('dest'), '/tmp/' + deb)
    expect(run + ': apt changed (%s)' % installed.get('msg'), installed.get('changed'), True)
    expect(run + ': keyboard_config changed', configured.get('changed'), True)
    if run == 'check':
        expect('check: keyboard_config warnings', configured.get('warnings'),
               ['tessarinctl is not installed yet; in a real run it would be installed first and the keyboards read'])
        expect('check: keyboards', configured.get('keyboards'), [])
        continue
    expect(run + ': keyboard_config rc', configured.get('rc'), 4)
    expect(run + ': keyboards changed', [k['changed'] for k in configured.get('keyboards', [])], [True, False, True])
    expect(run + ': keyboards failed', [k['path'] for k in configured.get('keyboards', []) if k['error']],
           ['/dev/hidraw2'])

expect("the package in the runs' own /tmp", os.path.isfile('%s/tmp/%s' % (work, deb)), True)
expect('dpkg installs', [line.split()[-3:] for line in lines('dpkg.calls')],
       [['--simulate', '-i', '/tmp/' + deb], ['--force-confold', '-i', '/tmp/' + deb]])
with open(work + '/bus.json') as f:
    bus = [i['keyboard'] for i in json.load(f)['interfaces']]
expect('stored bytes', [k['config'] for k in bus], ['0x45', '0x62', '0x45'])
expect('write requests', [k.get('writes', 0) for k in bus], [1, 0, 1])
expect('tessarinctl runs (the real run only)', lines('tessarinctl.calls'),
       ['read --all --json', 'write --model ZL-B2 --host DOS --all --json'])

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
