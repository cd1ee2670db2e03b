# -*- coding: utf-8 -*-
# The AnsibleModule of the modules that take a model and a host: they are checked against their
# choices, as Ansible checks any choice, after their case is folded, as tessarinctl folds it.
# MIT License (see LICENSE in this collection)

from __future__ import absolute_import, division, print_function
__metaclass__ = type

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.six import string_types
from ansible_collections.tessarin.keyboard.plugins.module_utils.tessarinctl import CHOICES


class KeyboardModule(AnsibleModule):
    """An AnsibleModule whose model and host, given in any case, become their captions before
    Ansible checks each option against its choices."""

    def _load_params(self):
        AnsibleModule._load_params(self)
        for option, captions in CHOICES.items():
            value = self.params.get(option)
            if isinstance(value, string_types):
                self.params[option] = next((c for c in captions if c.lower() == value.lower()), value)
