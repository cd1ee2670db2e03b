#!/usr/bin/python
# -*- coding: utf-8 -*-
# The keyboard_config module: brings a terminal's keyboards to the wanted model and host system
# through tessarinctl, writing only to those that differ.
# MIT License (see LICENSE at the root of the tessarin-config repository)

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
version_added: 1.0.0
options:
  model:
    description:
      - The keyboard model, as the window's option buttons name it.
    type: str
    required: true
    choices: [ZL-A1, ZL-A2, ZL-A3, ZL-B1, ZL-B2, ZL-B3, ZL-B4]
  host:
    description:
      - The host system the keyboard will serve.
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
    details: Check mode runs C(tessarinctl read) only and reports what a run would change.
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
  returned: always, when tessarinctl could read the keyboards
  type: list
  elements: dict
  sample: [{path: /dev/hidraw3, model: ZL-B2, host: DOS, config: '0x45'}]
diff:
  description: One line per keyboard before and after the task, in diff mode.
  returned: in diff mode
  type: dict
  sample: {before: "/dev/hidraw3: ZL-A3 Windows (0x62)\n", after: "/dev/hidraw3: ZL-B2 DOS (0x45)\n"}
rc:
  description: The exit status of the tessarinctl run that failed (1 a keyboard failed, 3 no
    keyboard, 4 not accessible, 5 several keyboards).
  returned: failure
  type: int
  sample: 3
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tessarin.keyboard.plugins.module_utils.tessarinctl import (
    HOSTS, MODELS, fail, find_tessarinctl, run, state)


def diff_line(s):
    configuration = '%s %s' % (s['model'], s['host']) if s['model'] and s['host'] else 'no known configuration'
    return '%s: %s%s\n' % (s['path'], configuration, ' (%s)' % s['config'] if s['config'] else '')


def main():
    module = AnsibleModule(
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

    if module.params['all']:
        target = ['--all']
    elif module.params['device']:
        target = ['--device', module.params['device']]
    else:
        target = []
    read = run(module, tessarinctl, ['read'] + target)
    keyboards = read.keyboards
    if read.rc not in (0, 1) or read.unreadable_output or not keyboards:
        fail(module, read, changed=False)
    before = [state(k) for k in keyboards]
    # A keyboard that answered a byte of no known configuration is one to write; one that could
    # not be read at all would only fail again.
    if any(k.get('error') and k.get('config') is None for k in keyboards):
        fail(module, read, changed=False, before=before)

    pending = [k['path'] for k in keyboards
               if k.get('error') or k.get('model') != model or k.get('host') != host]
    result = dict(changed=bool(pending), before=before)

    if module.check_mode or not pending:
        after = [dict(path=s['path'], model=model, host=host, config=None) if s['path'] in pending else s
                 for s in before]
    else:
        written, failures, changed = {}, [], False
        for path in pending:
            args = ['write', '--model', model, '--host', host, '--device', path]
            if not module.params['verify']:
                args.append('--no-verify')
            write = run(module, tessarinctl, args)
            answer = [k for k in write.keyboards if k.get('path') == path]
            if answer:
                written[path] = state(answer[0])
                changed = changed or answer[0].get('changed', write.rc == 0)
            if write.rc != 0 or write.unreadable_output or not answer:
                failures.append(write)
        after = [written.get(s['path'], s) for s in before]
        result.update(changed=changed, after=after)
        if failures:
            worst = max(failures, key=lambda w: w.rc)
            module.fail_json(msg='; '.join(w.message() for w in failures), rc=worst.rc,
                             cmd=worst.cmd, stdout=worst.stdout, stderr=worst.stderr, **result)

    result['after'] = after
    if module._diff:
        result['diff'] = dict(before=''.join(map(diff_line, before)), after=''.join(map(diff_line, after)))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
