# -*- coding: utf-8 -*-
# Runs tessarinctl --json for the modules of this collection and turns its exit statuses and
# messages into task results, so that every module reads the program's answers the same way.
# MIT License (see LICENSE in this collection)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

# The captions tessarinctl prints, the choices of the options named here (and of their
# DOCUMENTATION); like tessarinctl, the modules take them in any case (keyboard_module.py). This
# file imports nothing of Ansible, so that the project's checks can read these lists.
MODELS = ['ZL-A1', 'ZL-A2', 'ZL-A3', 'ZL-B1', 'ZL-B2', 'ZL-B3', 'ZL-B4']
HOSTS = ['Linux', 'DOS', 'Windows']
CHOICES = {'model': MODELS, 'host': HOSTS}

# Its messages are matched and shown as they are: the same words on every terminal.
ENVIRONMENT = {'LC_ALL': 'C'}

EXIT_MEANINGS = {
    1: 'a keyboard failed',
    2: 'tessarinctl refused its command line',
    3: 'no keyboard found',
    4: 'a keyboard was found but is not accessible',
    5: 'several keyboards attached and neither device nor all given',
    129: 'a hangup ended the run; each keyboard says what reached it',
    130: 'an interrupt ended the run; each keyboard says what reached it',
    143: 'a termination ended the run; each keyboard says what reached it',
}
# The statuses that a run gives for keyboards that failed one by one, each with its own status
# and error beside the others: any other status but 0 fails the run as a whole.
PER_KEYBOARD = (1, 4)
# What an interrupted keyboard's "reached" says when no write request reached it.
NOTHING_WRITTEN = ('nothing sent', 'read only, nothing written')

INSTALL_HINT = ('Install the tessarinctl package on the terminal, '
                'or set the executable option to its path.')
NOT_INSTALLED_YET = ('tessarinctl is not installed yet; in a real run it would be installed first '
                     'and the keyboards read')


def meaning(rc):
    if rc == 0:
        return 'yet a keyboard failed'
    if rc in EXIT_MEANINGS:
        return EXIT_MEANINGS[rc]
    if rc > 128:
        return 'signal %d ended the run; each keyboard says what reached it' % (rc - 128)
    if rc < 0:
        return 'killed by signal %d before it could report' % -rc
    return 'unexpected exit status'


def find_tessarinctl(module):
    """The path of tessarinctl: the executable option, else the one on PATH. When there is none
    the task fails with an install hint, except in check mode, where an earlier task would have
    installed it: then None, with a warning."""
    executable = module.params.get('executable')
    if executable:
        if os.path.isfile(executable) and os.access(executable, os.X_OK):
            return executable
        if module.check_mode and not os.path.lexists(executable):
            module.warn(NOT_INSTALLED_YET)
            return None
        module.fail_json(msg='%s is not an executable file. %s' % (executable, INSTALL_HINT))
    found = module.get_bin_path('tessarinctl')
    if not found and module.check_mode:
        module.warn(NOT_INSTALLED_YET)
    elif not found:
        module.fail_json(msg='tessarinctl was not found on PATH. %s' % INSTALL_HINT)
    return found


def keyboard_error(keyboard, verify=True):
    """Why one keyboard of a run did not succeed, or None: its error, else its interruption, else
    its own status when that is not 0, else a write not read back when verify asked for that (a
    keyboard is never taken for a success on its silence)."""
    if keyboard.get('error'):
        return keyboard['error']
    if keyboard.get('interrupted'):
        return 'interrupted: %s' % (keyboard.get('reached') or 'nothing known of what reached it')
    status = keyboard.get('status') or 0
    if status:
        return 'failed with status %d' % status
    if verify and keyboard.get('changed') and not keyboard.get('verified'):
        return 'written, but not read back'
    return None


class Run(object):
    """One invocation of tessarinctl --json and what it answered."""

    def __init__(self, cmd, rc, stdout, stderr):
        self.cmd = cmd
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.keyboards = []
        self.unreadable_output = False
        self.verify = '--no-verify' not in cmd
        try:
            self.keyboards = json.loads(stdout).get('keyboards') or []
        except (ValueError, AttributeError):
            # A refused command line prints nothing on stdout; anything else is a fault.
            self.unreadable_output = bool(stdout.strip()) or rc == 0

    def failed_as_a_whole(self):
        """Whether the run failed otherwise than by keyboards that each say why: any status but
        0, unless it is one given per keyboard and a keyboard of the answer failed."""
        if self.unreadable_output:
            return True
        if self.rc == 0:
            return False
        return self.rc not in PER_KEYBOARD or not any(self.keyboard_error(k) for k in self.keyboards)

    def keyboard_error(self, keyboard):
        return keyboard_error(keyboard, self.verify)

    def message(self, paths=None):
        """What tessarinctl said went wrong: its error lines, else the errors of the keyboards
        (of those at paths, when given), else the meaning of its exit status."""
        said = self.stderr.strip()
        if said.startswith('tessarinctl: '):
            said = said[len('tessarinctl: '):]
        if not said:
            said = '; '.join('%s: %s' % (k.get('path'), self.keyboard_error(k)) for k in self.keyboards
                             if self.keyboard_error(k) and (paths is None or k.get('path') in paths))
        if not said and self.unreadable_output:
            said = 'its output is not the JSON expected: %s' % self.stdout.strip()[:200]
        head = 'tessarinctl %s failed (exit %d, %s)' % (self.cmd[1], self.rc, meaning(self.rc))
        return '%s: %s' % (head, said) if said else head


def run(module, executable, args):
    cmd = [executable] + list(args) + ['--json']
    rc, stdout, stderr = module.run_command(cmd, check_rc=False, environ_update=ENVIRONMENT)
    return Run(cmd, rc, stdout, stderr)


def fail(module, failed_run, **result):
    """Fails the task with tessarinctl's message and exit status."""
    module.fail_json(msg=failed_run.message(), rc=failed_run.rc, cmd=failed_run.cmd,
                     stdout=failed_run.stdout, stderr=failed_run.stderr, **result)


def state(keyboard):
    """The configuration of one keyboard as the modules report it."""
    return dict(path=keyboard.get('path'), model=keyboard.get('model'), host=keyboard.get('host'),
                config=keyboard.get('config'))
