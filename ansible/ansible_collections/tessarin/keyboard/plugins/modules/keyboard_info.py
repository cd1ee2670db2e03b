#!/usr/bin/python
# -*- coding: utf-8 -*-
# The keyboard_info module: reports the configuration stored in each of a terminal's keyboards,
# so that an operator can audit a fleet without changing anything.
# MIT License (see LICENSE in this collection)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: keyboard_info
short_description: Reports the configuration stored in a terminal's point-of-sale keyboards
description:
  - Reads the model and host system stored in every attached keyboard, or in the one given by
    I(device), with C(tessarinctl read). Nothing is written.
  - A keyboard that can be found but not opened or read, or whose answer means no known
    configuration, is reported with its I(error) and a warning beside the others.
  - A terminal without a keyboard reports an empty I(keyboards), unless I(fail_on_missing=true);
    the task fails when tessarinctl cannot run, refuses its command line, or exits with any other
    status than 0 that its keyboards do not explain one by one (a signal ending its run, say).
version_added: 1.0.0
options:
  device:
    description:
      - Read only this keyboard, by the path that C(tessarinctl list) shows. By default every
        attached keyboard is read.
    type: str
  fail_on_missing:
    description:
      - Fail the task when tessarinctl finds no keyboard (exit status 3), instead of reporting an
        empty I(keyboards).
    type: bool
    default: false
extends_documentation_fragment:
  - action_common_attributes
  - tessarin.keyboard.tessarinctl
attributes:
  check_mode:
    support: full
    details:
      - The module never changes anything, so it runs the same in check mode.
      - On a terminal without C(tessarinctl), where an earlier task of the play would install it, the
        task reports an empty I(keyboards) with a warning instead of failing.
  diff_mode:
    support: none
  platform:
    platforms: posix
seealso:
  - module: tessarin.keyboard.keyboard_config
'''

EXAMPLES = r'''
# Audit the whole fleet from the command line:
#   ansible terminals -m tessarin.keyboard.keyboard_info

- name: Read the terminal's keyboards
  tessarin.keyboard.keyboard_info:
  register: keyboard

- name: Show the terminals whose keyboard is not a ZL-B2 for DOS
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }}: {{ item.path }} holds {{ item.model }} {{ item.host }}"
  loop: "{{ keyboard.keyboards }}"
  when: item.model != 'ZL-B2' or item.host != 'DOS'
'''

RETURN = r'''
keyboards:
  description: Every keyboard found, in the order tessarinctl found them; empty when there is none.
  returned: success
  type: list
  elements: dict
  contains:
    path:
      description: The keyboard's device path.
      type: str
      sample: /dev/hidraw3
    vendor_id:
      description: The USB vendor ID.
      type: str
      sample: '0xFFF0'
    product_id:
      description: The USB product ID.
      type: str
      sample: '0x4000'
    version:
      description: The device's version number.
      type: str
      sample: '0x0100'
    serial:
      description:
        - The serial number the keyboard reports (its USB iSerialNumber); empty when it has none.
        - With I(port), what tells keyboards of one model apart across replugs in a fleet audit.
      type: str
      sample: SN-0042
    port:
      description: Where the keyboard is plugged in, as the USB device path (bus-port.port, for
        example C(1-2.3)); empty when the system gives none.
      type: str
      sample: 1-2.3
    model:
      description: The stored keyboard model; null when unknown.
      type: str
      sample: ZL-B2
    host:
      description: The stored host system; null when unknown.
      type: str
      sample: DOS
    config:
      description: The stored configuration byte; null when it could not be read.
      type: str
      sample: '0x45'
    error:
      description: Why the keyboard could not be opened or read (or was interrupted), or null.
      type: str
      sample: null
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.tessarin.keyboard.plugins.module_utils.tessarinctl import (
    fail, find_tessarinctl, keyboard_error, run)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            device=dict(type='str'),
            fail_on_missing=dict(type='bool', default=False),
            executable=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    tessarinctl = find_tessarinctl(module)
    if tessarinctl is None:
        # Check mode on a terminal that the play would give the package first.
        module.exit_json(changed=False, keyboards=[])
    target = ['--device', module.params['device']] if module.params['device'] else ['--all']
    read = run(module, tessarinctl, ['read'] + target)
    if read.rc == 3 and not read.unreadable_output and not module.params['fail_on_missing']:
        module.exit_json(changed=False, keyboards=[], msg=read.message())
    # 1 and 4 are keyboards failing or refusing to open: their errors are part of the audit.
    if read.failed_as_a_whole() or not read.keyboards:
        fail(module, read)
    keyboards = [dict(path=k.get('path'), vendor_id=k.get('vendorId'), product_id=k.get('productId'),
                      version=k.get('version'), serial=k.get('serial'), port=k.get('port'),
                      model=k.get('model'), host=k.get('host'), config=k.get('config'), error=keyboard_error(k))
                 for k in read.keyboards]
    for k in keyboards:
        if k['error']:
            module.warn('%s: %s' % (k['path'], k['error']))
    module.exit_json(changed=False, keyboards=keyboards)


if __name__ == '__main__':
    main()
