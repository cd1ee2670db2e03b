# Writes every task's result as one JSON line to the file named by TASK_RESULTS, so that a test
# can read what a playbook it may not change did (ansible-core has no JSON callback of its own).
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = '''
name: task_results
type: aggregate
short_description: each task's result as a JSON line, for the collection's tests
description: Appends the task name, host and result of every task to the file TASK_RESULTS names.
'''


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'task_results'
    CALLBACK_NEEDS_ENABLED = True

    def record(self, result, failed):
        with open(os.environ['TASK_RESULTS'], 'a') as f:
            f.write(json.dumps(dict(task=result.task_name, host=result._host.get_name(), failed=failed,
                                    result=result._result), default=str) + '\n')

    def v2_runner_on_ok(self, result):
        self.record(result, False)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self.record(result, True)
