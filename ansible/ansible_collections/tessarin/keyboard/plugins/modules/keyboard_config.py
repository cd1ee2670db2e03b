#!/usr/bin/python
# -*- coding: utf-8 -*-
# The keyboard_config module: brings a terminal's keyboards to the wanted model and host system
# through tessarinctl, writing only to those that differ.
# MIT License (see LICENSE in this collection)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: keyboard_config
short_description: Sets the model and host system stored in a point-of-sale keyboard
description:
  - Reads the configuration stored in the terminal's keyboard with C(tessarinctl read) and, when it
    differs from the one asked for, stores the new one with C(tessarinctl write), which reads it
    back to check it unless I(verify=false).
  - A keyboard that already holds the wanted configuration receives no write request, so a second
    run reports no change.
  - With I(all=true) every keyboard that can be configured is configured and each one is reported
    in I(keyboards); the task fails when one of them failed, after the others were written.
  - The task fails whenever C(tessarinctl) exits with a status other than 0, for example when a
    signal ends its run. A keyboard counts as changed only when C(tessarinctl) reports it written
    and read back (written only, with I(verify=false)); one interrupted or not verified is reported
    with its I(error) and not as changed.
version_added: 1.0.0
options:
  model:
    description:
      - The keyboard model, as the window's option buttons name it, in any case.
    type: str
    required: true
    choices: [ZL-A1, ZL-A2, ZL-A3, ZL-B1, ZL-B2, ZL-B3, ZL-B4]
  host:
    description:
      - The host system the keyboard will serve, in any case.
    type: str
    required: true
    choices: [Linux, DOS, Windows]
  device:
    description:
      - The keyboard to configure, by the path that C(tessarinctl list) shows, for example
        C(/dev/hidraw3).
      - Without I(device) and I(all), the one attached keyboard is configured; the task fails
        when there are several.
    type: str
  all:
    description:
      - Configure every attached keyboard.
    type: bool
    default: false
  verify:
    description:
      - Read the configuration back after writing it and fail when it differs.
    type: bool
    default: true
extends_documentation_fragment:
  - action_common_attributes
  - tessarin.keyboard.tessarinctl
attributes:
  check_mode:
    support: full
    details:
      - Check mode runs C(tessarinctl read) only and reports what a run would change.
      - On a terminal without C(tessarinctl), where an earlier task of the play would install it, the
        task reports a change with a warning and empty lists instead of failing.
  diff_mode:
    support: full
  platform:
    platforms: posix
notes:
  - Windows terminals have no Python for Ansible modules; roll the keyboards out there with the MSI
    and C(tessarinctl.exe) as the tessarin-config README shows.
seealso:
  - module: tessarin.keyboard.keyboard_info
'''

EXAMPLES = r'''
- name: Configure the terminal's keyboard as a ZL-B2 for DOS
  tessarin.keyboard.keyboard_config:
    model: ZL-B2
    host: DOS

- name: Configure every keyboard attached to a bench machine
  tessarin.keyboard.keyboard_config:
    model: ZL-A3
    host: Windows
    all: true

- name: Configure one keyboard of several, with tessarinctl outside PATH
  tessarin.keyboard.keyboard_config:
    model: ZL-B4
    host: Linux
    device: /dev/hidraw3
    executable: /opt/tessarin/bin/tessarinctl
'''

RETURN = r'''
before:
  description: The configuration each keyboard held before the task, in the order tessarinctl
    found them. I(model) and I(host) are null when the stored byte means no known configuration.
  returned: always, when tessarinctl could read the keyboards
  type: list
  elements: dict
  contains:
    path:
      description: The keyboard's device path.
      type: str
      sample: /dev/hidraw3
    model:
      description: The keyboard model.
      type: str
      sample: ZL-A3
    host:
      description: The host system.
      type: str
      sample: Windows
    config:
      description: The stored configuration byte.
      type: str
      sample: '0x62'
  sample: [{path: /dev/hidraw3, model: ZL-A3, host: Windows, config: '0x62'}]
after:
  description:
    - The configuration each keyboard holds after the task, in the same form and order as I(before).
    - In check mode, a keyboard that would change shows the wanted I(model) and I(host) and a null
      I(config), since the byte is computed by tessarinctl when it writes.
    - A keyboard whose write failed shows what it last answered, or nulls when a write request may
      have reached it and nothing was read back.
  returned: always, when tessarinctl could read the keyboards
  type: list
  elements: dict
  sample: [{path: /dev/hidraw3, model: ZL-B2, host: DOS, config: '0x45'}]
keyboards:
  description:
    - What the task did to each keyboard, in the order tessarinctl found them.
    - I(before) and I(after) hold I(model), I(host) and I(config) as in the lists above.
  returned: always, when tessarinctl could list the keyboards
  type: list
  elements: dict
  contains:
    path:
      description: The keyboard's device path.
      type: str
      sample: /dev/hidraw3
    changed:
      description: Whether the keyboard was written and read back (in check mode, whether it would
        be written); false for a keyboard with an I(error).
      type: bool
      sample: true
    before:
      description: The configuration the keyboard held before the task.
      type: dict
      sample: {model: ZL-A3, host: Windows, config: '0x62'}
    after:
      description: The configuration the keyboard holds after the task.
      type: dict
      sample: {model: ZL-B2, host: DOS, config: '0x45'}
    error:
      description: Why the keyboard could not be read, written or verified, or what reached it when
        a signal ended the run, or null.
      type: str
      sample: 'cannot be opened: Permission denied'
  sample: [{path: /dev/hidraw3, changed: true, before: {model: ZL-A3, host: Windows, config: '0x62'},
            after: {model: ZL-B2, host: DOS, config: '0x45'}, error: null}]
diff:
  description: One line per keyboard before and after the task, in diff mode.
  returned: in diff mode
  type: dict
  sample: {before: "/dev/hidraw3: ZL-A3 Windows (0x62)\n", after: "/dev/hidraw3: ZL-B2 DOS (0x45)\n"}
rc:
  description: The highest exit status of the tessarinctl runs that failed (1 a keyboard failed,
    3 no keyboard, 4 not accessible, 5 several keyboards, 128 and more a signal ended the run).
  returned: failure
  type: int
  sample: 3
'''

from ansible_collections.tessarin.keyboard.plugins.module_utils.keyboard_module import KeyboardModule
from ansible_collections.tessarin.keyboard.plugins.module_utils.tessarinctl import (
    HOSTS, MODELS, NOTHING_WRITTEN, fail, find_tessarinctl, run, state)

UNKNOWN = dict(model=None, host=None, config=None)


def diff_line(s):
    configuration = '%s %s' % (s['model'], s['host']) if s['model'] and s['host'] else 'no known configuration'
    return '%s: %s%s\n' % (s['path'], configuration, ' (%s)' % s['config'] if s['config'] else '')


def without_path(s):
    return dict(model=s['model'], host=s['host'], config=s['config'])


class Outcome(object):
    """What the task did to one keyboard, and which tessarinctl run said so."""

    def __init__(self, keyboard, by):
        self.path = keyboard.get('path')
        self.before = state(keyboard)
        self.after = self.before
        self.changed = False
        self.error = None
        self.by = by

    def learn(self, keyboard, by):
        """What the write run said of this keyboard. Only a keyboard that succeeded, and was read
        back unless verify is off, counts as changed, with the configuration it then holds."""
        self.by = by
        self.error = by.keyboard_error(keyboard)
        if self.error is None:
            self.after, self.changed = state(keyboard), bool(keyboard.get('changed'))
        elif keyboard.get('config') is not None:
            self.after = state(keyboard)  # what the keyboard itself last answered
        elif keyboard.get('reached') not in NOTHING_WRITTEN:
            self.after = dict(UNKNOWN, path=self.path)

    def report(self):
        return dict(path=self.path, changed=self.changed, before=without_path(self.before),
                    after=without_path(self.after), error=self.error)


def main():
    module = KeyboardModule(
        argument_spec=dict(
            model=dict(type='str', required=True, choices=MODELS),
            host=dict(type='str', required=True, choices=HOSTS),
            device=dict(type='str'),
            all=dict(type='bool', default=False),
            verify=dict(type='bool', default=True),
            executable=dict(type='path'),
        ),
        mutually_exclusive=[('device', 'all')],
        supports_check_mode=True,
    )
    model, host = module.params['model'], module.params['host']
    tessarinctl = find_tessarinctl(module)
    if tessarinctl is None:
        # Check mode on a terminal that the play would give the package first: the keyboards
        # cannot be read, and a real run would configure every one that differs.
        module.exit_json(changed=True, before=[], after=[], keyboards=[])

    if module.params['all']:
        target = ['--all']
    elif module.params['device']:
        target = ['--device', module.params['device']]
    else:
        target = []
    read = run(module, tessarinctl, ['read'] + target)
    # With 1 or 4 the keyboards that could be read are listed beside those that could not.
    if read.failed_as_a_whole() or not read.keyboards:
        fail(module, read, changed=False)
    outcomes = [Outcome(k, read) for k in read.keyboards]
    pending = []
    for o, k in zip(outcomes, read.keyboards):
        # A byte of no known configuration is one to write over; a keyboard that could not be
        # read at all would only fail again.
        if read.keyboard_error(k) and k.get('config') is None:
            o.error = read.keyboard_error(k)
        elif read.keyboard_error(k) or k.get('model') != model or k.get('host') != host:
            pending.append(o)

    runs = [read]
    if module.check_mode:
        for o in pending:
            o.after, o.changed = dict(path=o.path, model=model, host=host, config=None), True
    elif pending:
        no_verify = [] if module.params['verify'] else ['--no-verify']
        # One run writes every keyboard with --all: it skips those that already hold the
        # configuration and goes on past one that fails.
        batches = [(['--all'], outcomes)] if module.params['all'] else [(['--device', o.path], [o]) for o in pending]
        for batch_target, batch in batches:
            write = run(module, tessarinctl, ['write', '--model', model, '--host', host] + batch_target + no_verify)
            runs.append(write)
            answers = dict((k.get('path'), k) for k in write.keyboards)
            for o in batch:
                if o.path in answers:
                    o.learn(answers[o.path], write)
                elif o in pending:
                    o.error, o.by, o.after = write.message(), write, dict(UNKNOWN, path=o.path)

    before = [o.before for o in outcomes]
    after = [o.after for o in outcomes]
    result = dict(changed=any(o.changed for o in outcomes), before=before, after=after,
                  keyboards=[o.report() for o in outcomes])
    if module._diff:
        result['diff'] = dict(before=''.join(map(diff_line, before)), after=''.join(map(diff_line, after)))
    failed_runs = [r for r in runs if r.failed_as_a_whole()]
    for o in outcomes:
        if o.error and o.by not in failed_runs:
            failed_runs.append(o.by)
    if failed_runs:
        worst = max(failed_runs, key=lambda r: r.rc if r.rc >= 0 else 128 - r.rc)
        module.fail_json(msg='; '.join(r.message([o.path for o in outcomes if o.error and o.by is r])
                                       for r in failed_runs),
                         rc=worst.rc, cmd=worst.cmd, stdout=worst.stdout, stderr=worst.stderr, **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
