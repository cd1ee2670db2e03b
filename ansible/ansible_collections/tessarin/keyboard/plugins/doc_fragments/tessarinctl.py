# -*- coding: utf-8 -*-
# What every module of the collection says of tessarinctl, the program it runs: written once.
# MIT License (see LICENSE in this collection)

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
author:
  - The tessarin-config developers (@tessarin)
requirements:
  - C(tessarinctl) on the managed host (the tessarinctl package), with access to the
    keyboard (its udev rule on Linux)
options:
  executable:
    description:
      - The path of C(tessarinctl). By default it is looked up on C(PATH).
    type: path
notes:
  - The module runs C(tessarinctl --json) with C(LC_ALL=C) and reads its output; it never talks to
    the device itself.
'''
