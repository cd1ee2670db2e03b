# A tessarinctl whose write a signal ends mid-run, for the playbook test: tessarinctl-sim with
# one keyboard's lock held, as another program would hold it, so that the run, once the keyboards
# before it are written and read back, waits there for as long as it takes; then SIGTERM, as a
# deployment tool's timeout sends it. Nothing depends on how fast the machine is.
#   signalled_ctl.py SIM BUS HELD_PATH TRANSFERS LOG tessarinctl-arguments...
# TRANSFERS: the count of feature reports in LOG after which the signal is sent. Other verbs than
# write run plainly. The lock file is the one the simulated bus gives the keyboard
# (src/device/sim/keyboard_lock_sim.cpp: beside the bus, named by the FNV-1a hash of its key).
import fcntl
import os
import signal
import subprocess
import sys
import time

sim, bus, held, transfers, log = sys.argv[1:6]
args = sys.argv[6:]
bus = os.path.abspath(bus)
if args[:1] != ['write']:
    os.execv(sim, [sim, '--bus', bus] + args)


def key_hash(key):
    value = 0xcbf29ce484222325
    for byte in key.encode('utf-8'):
        value ^= byte - 32 if 97 <= byte <= 122 else byte
        value = (value * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return '%016X' % value


def feature_reports():
    try:
        with open(log) as f:
            return f.read().count('Feature Report Data:')
    except OSError:
        return 0


with open('%s.lock-%s' % (bus, key_hash(bus + '|' + held)), 'w') as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    child = subprocess.Popen([sim, '--bus', bus] + args[:1] + ['--wait-lock', '600', '--log', log] + args[1:])
    # A ceiling only for a run that never gets there; the run itself cannot pass the held lock.
    for _ in range(6000):
        if feature_reports() >= int(transfers) or child.poll() is not None:
            break
        time.sleep(0.01)
    if child.poll() is None:
        child.send_signal(signal.SIGTERM)
    status = child.wait()
sys.exit(128 - status if status < 0 else status)
