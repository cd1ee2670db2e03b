# The collection's modules with tessarinctl's run replaced by recorded answers: each case pins the
# exact command lines a module runs, the environment it runs them in, and the task result. The
# modules are real AnsibleModules, so their argument specs are checked as in a playbook.
#   ansible-test units --python 3.11      (in the collection)
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
from unittest import mock

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes
from ansible_collections.tessarin.keyboard.plugins.modules import keyboard_config, keyboard_info

CTL = 'tessarinctl'


class Ended(Exception):
    def __init__(self, failed, result):
        Exception.__init__(self, result.get('msg'))
        self.failed, self.result = failed, result


class Terminal(object):
    """The methods of AnsibleModule that reach the terminal, answering from a case's table."""

    def __init__(self, case):
        self.answers = list(case.get('answers', []))
        self.on_path = case.get('on_path', True)
        self.calls, self.warnings = [], []

    def get_bin_path(self, name, required=False, opt_dirs=None):
        return CTL if name == CTL and self.on_path else None

    def run_command(self, cmd, check_rc=False, environ_update=None, **_kwargs):
        self.calls.append((cmd, environ_update))
        rc, answer, stderr = self.answers.pop(0)
        stdout = json.dumps(answer) if isinstance(answer, dict) else answer
        return rc, stdout, stderr

    def warn(self, text):
        self.warnings.append(text)

    def exit_json(self, **result):
        raise Ended(False, result)

    def fail_json(self, msg, **result):
        result['msg'] = msg
        raise Ended(True, result)


def kb(path, model=None, host=None, config=None, error=None, changed=None, **more):
    """One keyboard as tessarinctl --json prints it; a written one is verified unless said."""
    k = dict(path=path, vendorId='0xFFF0', productId='0x4000', version='0x0100', serial='', port='',
             model=model, host=host, config=config, error=error)
    if changed is not None:
        k.update(changed=changed, verified=changed and not error)
    k.update(more)
    return k


def answer(*keyboards):
    return dict(keyboards=list(keyboards))


def st(model, host, config):
    return dict(model=model, host=host, config=config)


A3W, B2D, B4L, NONE = st('ZL-A3', 'Windows', '0x62'), st('ZL-B2', 'DOS', '0x45'), st('ZL-B4', 'Linux', '0x28'), st(None, None, None)
WRITE_B2D = ['write', '--model', 'ZL-B2', '--host', 'DOS']
# A keyboard that a signal interrupted, as tessarinctl printed it before its own status said so,
# and as it prints it since.
SENT_BEFORE = dict(changed=True, verified=False, status=0, interrupted=True, reached='write sent, not verified')
SENT_SINCE = dict(changed=True, verified=False, status=143, interrupted=True, reached='write sent, not verified',
                  error='interrupted: write sent, not verified')
NOT_INSTALLED = ('tessarinctl is not installed yet; in a real run it would be installed first '
                 'and the keyboards read')
DENIED = 'cannot be opened: Permission denied'
NO_KEYBOARD = 'tessarinctl: no keyboard with vendor 0xFFF0 and product 0x4000\n'

# name, module, case: params, check/diff mode, tessarinctl's answers (rc, JSON or text, stderr),
# the argument lists it is run with, and the result (failed, and keys that must be equal).
CASES = [
    ('one keyboard, names in another case', keyboard_config, dict(
        params=dict(model='zl-b2', host='dos'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62')), ''),
                 (0, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45', changed=True)), '')],
        calls=[['read'], ['write', '--model', 'ZL-B2', '--host', 'DOS', '--device', '/dev/hidraw1']],
        failed=False,
        result=dict(changed=True, keyboards=[dict(path='/dev/hidraw1', changed=True, before=A3W, after=B2D, error=None)]))),
    ('already configured: no write', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45')), '')],
        calls=[['read']],
        failed=False,
        result=dict(changed=False, after=[dict(path='/dev/hidraw1', **B2D)]))),
    ('check mode reads only', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS', all=True), check=True, diff=True,
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62'), kb('/dev/hidraw2', 'ZL-B2', 'DOS', '0x45')), '')],
        calls=[['read', '--all']],
        failed=False,
        result=dict(changed=True,
                    after=[dict(path='/dev/hidraw1', model='ZL-B2', host='DOS', config=None), dict(path='/dev/hidraw2', **B2D)],
                    diff=dict(before='/dev/hidraw1: ZL-A3 Windows (0x62)\n/dev/hidraw2: ZL-B2 DOS (0x45)\n',
                              after='/dev/hidraw1: ZL-B2 DOS\n/dev/hidraw2: ZL-B2 DOS (0x45)\n')))),
    ('all: one refusing to open, the others written by one run', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS', all=True),
        answers=[(4, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62'), kb('/dev/hidraw2', error=DENIED),
                            kb('/dev/hidraw3', 'ZL-B4', 'Linux', '0x28')), ''),
                 (4, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45', changed=True), kb('/dev/hidraw2', error=DENIED, changed=False),
                            kb('/dev/hidraw3', 'ZL-B2', 'DOS', '0x45', changed=True)), '')],
        calls=[['read', '--all'], ['write', '--model', 'ZL-B2', '--host', 'DOS', '--all']],
        failed=True,
        result=dict(changed=True, rc=4,
                    msg='tessarinctl write failed (exit 4, a keyboard was found but is not accessible): /dev/hidraw2: ' + DENIED,
                    keyboards=[dict(path='/dev/hidraw1', changed=True, before=A3W, after=B2D, error=None),
                               dict(path='/dev/hidraw2', changed=False, before=NONE, after=NONE, error=DENIED),
                               dict(path='/dev/hidraw3', changed=True, before=B4L, after=B2D, error=None)]))),
    ('all: the others already configured, one refusing', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS', all=True),
        answers=[(4, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45'), kb('/dev/hidraw2', error=DENIED)), '')],
        calls=[['read', '--all']],
        failed=True,
        result=dict(changed=False, rc=4,
                    msg='tessarinctl read failed (exit 4, a keyboard was found but is not accessible): /dev/hidraw2: ' + DENIED))),
    ('device, without verification', keyboard_config, dict(
        params=dict(model='ZL-B4', host='linux', device='/dev/hidraw2', verify=False),
        answers=[(0, answer(kb('/dev/hidraw2', 'ZL-B2', 'DOS', '0x45')), ''),
                 (0, answer(kb('/dev/hidraw2', 'ZL-B4', 'Linux', '0x28', changed=True, verified=False)), '')],
        calls=[['read', '--device', '/dev/hidraw2'],
               ['write', '--model', 'ZL-B4', '--host', 'Linux', '--device', '/dev/hidraw2', '--no-verify']],
        failed=False,
        result=dict(changed=True, after=[dict(path='/dev/hidraw2', **B4L)]))),
    ('a byte of no known configuration is written over', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(1, answer(kb('/dev/hidraw1', config='0x24', error='the keyboard answered 0x24')), ''),
                 (0, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45', changed=True)), '')],
        calls=[['read'], ['write', '--model', 'ZL-B2', '--host', 'DOS', '--device', '/dev/hidraw1']],
        failed=False,
        result=dict(changed=True, before=[dict(path='/dev/hidraw1', model=None, host=None, config='0x24')]))),
    ('verification fails', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62')), ''),
                 (1, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62', error='verify mismatch', changed=True)), '')],
        calls=[['read'], ['write', '--model', 'ZL-B2', '--host', 'DOS', '--device', '/dev/hidraw1']],
        failed=True,
        # Not read back as written: not reported as changed, and it holds what it answered.
        result=dict(changed=False, rc=1, msg='tessarinctl write failed (exit 1, a keyboard failed): /dev/hidraw1: verify mismatch',
                    keyboards=[dict(path='/dev/hidraw1', changed=False, before=A3W, after=A3W, error='verify mismatch')]))),
    ('a write whose output is not JSON', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62')), ''), (0, 'Segmentation fault', '')],
        calls=[['read'], ['write', '--model', 'ZL-B2', '--host', 'DOS', '--device', '/dev/hidraw1']],
        failed=True,
        result=dict(changed=False, rc=0, after=[dict(path='/dev/hidraw1', **NONE)]))),
    ('no keyboard', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(3, answer(), NO_KEYBOARD)],
        calls=[['read']],
        failed=True,
        result=dict(changed=False, rc=3,
                    msg='tessarinctl read failed (exit 3, no keyboard found): no keyboard with vendor 0xFFF0 and product 0x4000'))),
    ('several keyboards without device or all', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(5, answer(kb('/dev/hidraw1', error='one of 2 keyboards'), kb('/dev/hidraw2', error='one of 2 keyboards')),
                  'tessarinctl: 2 keyboards are attached\n')],
        calls=[['read']],
        failed=True,
        result=dict(rc=5))),
    ('a signal during the second keyboard: the first verified, the second untouched', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS', all=True),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62'), kb('/dev/hidraw2', 'ZL-B4', 'Linux', '0x28')), ''),
                 (143, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45', changed=True),
                              kb('/dev/hidraw2', changed=False, status=0, interrupted=True, reached='nothing sent')), '')],
        calls=[['read', '--all'], WRITE_B2D + ['--all']],
        failed=True,
        result=dict(changed=True, rc=143,
                    msg='tessarinctl write failed (exit 143, a termination ended the run; each keyboard says what '
                        'reached it): /dev/hidraw2: interrupted: nothing sent',
                    keyboards=[dict(path='/dev/hidraw1', changed=True, before=A3W, after=B2D, error=None),
                               dict(path='/dev/hidraw2', changed=False, before=B4L, after=B4L,
                                    error='interrupted: nothing sent')]))),
    ('a signal after the write was sent, status 0 in the keyboard', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62')), ''),
                 (143, answer(kb('/dev/hidraw1', **SENT_BEFORE)), '')],
        calls=[['read'], WRITE_B2D + ['--device', '/dev/hidraw1']],
        failed=True,
        result=dict(changed=False, rc=143, after=[dict(path='/dev/hidraw1', **NONE)],
                    keyboards=[dict(path='/dev/hidraw1', changed=False, before=A3W, after=NONE,
                                    error='interrupted: write sent, not verified')]))),
    ('a signal after the write was sent, 143 in the keyboard', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62')), ''),
                 (143, answer(kb('/dev/hidraw1', **SENT_SINCE)), '')],
        calls=[['read'], WRITE_B2D + ['--device', '/dev/hidraw1']],
        failed=True,
        result=dict(changed=False, rc=143, after=[dict(path='/dev/hidraw1', **NONE)]))),
    ('written but not verified, though verify was asked', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62')), ''),
                 (0, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45', changed=True, verified=False)), '')],
        calls=[['read'], WRITE_B2D + ['--device', '/dev/hidraw1']],
        failed=True,
        result=dict(changed=False, rc=0,
                    msg='tessarinctl write failed (exit 0, yet a keyboard failed): /dev/hidraw1: written, but not read back'))),
    ('status 1 with every keyboard fine (the output could not be written)', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62')), ''),
                 (1, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45', changed=True)), 'tessarinctl: cannot write the output\n')],
        calls=[['read'], WRITE_B2D + ['--device', '/dev/hidraw1']],
        failed=True,
        result=dict(changed=True, rc=1, msg='tessarinctl write failed (exit 1, a keyboard failed): cannot write the output'))),
    ('a write killed before it could report', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62')), ''), (-9, '', '')],
        calls=[['read'], WRITE_B2D + ['--device', '/dev/hidraw1']],
        failed=True,
        result=dict(changed=False, rc=-9, after=[dict(path='/dev/hidraw1', **NONE)],
                    msg='tessarinctl write failed (exit -9, killed by signal 9 before it could report)'))),
    ('a read ended by a signal', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS', all=True),
        answers=[(130, answer(kb('/dev/hidraw1', 'ZL-A3', 'Windows', '0x62'),
                              kb('/dev/hidraw2', status=0, interrupted=True, reached='nothing sent')), '')],
        calls=[['read', '--all']],
        failed=True,
        result=dict(changed=False, rc=130))),
    ('check mode on a terminal without tessarinctl yet', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS', all=True), check=True, on_path=False,
        calls=[],
        failed=False,
        result=dict(changed=True, keyboards=[], before=[], after=[]),
        warnings=[NOT_INSTALLED])),
    ('a real run on a terminal without tessarinctl', keyboard_config, dict(
        params=dict(model='ZL-B2', host='DOS'), on_path=False,
        calls=[],
        failed=True,
        result=dict(msg='tessarinctl was not found on PATH. Install the tessarinctl package on the terminal, '
                        'or set the executable option to its path.'))),
    ('a model that does not exist', keyboard_config, dict(
        params=dict(model='ZL-C9', host='DOS'),
        calls=[],
        failed=True,
        result=dict(msg='value of model must be one of: ZL-A1, ZL-A2, ZL-A3, ZL-B1, ZL-B2, ZL-B3, ZL-B4, got: ZL-C9'))),
    ('a host that does not exist', keyboard_config, dict(
        params=dict(model='zl-b2', host='OS/2'),
        calls=[],
        failed=True,
        result=dict(msg='value of host must be one of: Linux, DOS, Windows, got: OS/2'))),

    ('audit', keyboard_info, dict(
        params=dict(),
        answers=[(0, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45', serial='SN-0042', port='1-2.3')), '')],
        calls=[['read', '--all']],
        failed=False,
        result=dict(changed=False, keyboards=[dict(path='/dev/hidraw1', vendor_id='0xFFF0', product_id='0x4000', version='0x0100',
                                                   serial='SN-0042', port='1-2.3', model='ZL-B2', host='DOS', config='0x45',
                                                   error=None)]),
        warnings=[])),
    ('audit of one device', keyboard_info, dict(
        params=dict(device='/dev/hidraw7'),
        answers=[(0, answer(kb('/dev/hidraw7', 'ZL-B2', 'DOS', '0x45')), '')],
        calls=[['read', '--device', '/dev/hidraw7']],
        failed=False,
        result=dict(changed=False),
        warnings=[])),
    ('audit with one keyboard refusing to open', keyboard_info, dict(
        params=dict(),
        answers=[(4, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45'), kb('/dev/hidraw2', error=DENIED)), '')],
        calls=[['read', '--all']],
        failed=False,
        result=dict(changed=False),
        configs=['0x45', None],
        warnings=['/dev/hidraw2: ' + DENIED])),
    ('audit without a keyboard', keyboard_info, dict(
        params=dict(),
        answers=[(3, answer(), NO_KEYBOARD)],
        calls=[['read', '--all']],
        failed=False,
        result=dict(changed=False, keyboards=[]),
        warnings=[])),
    ('audit without a keyboard, where that fails', keyboard_info, dict(
        params=dict(fail_on_missing=True),
        answers=[(3, answer(), NO_KEYBOARD)],
        calls=[['read', '--all']],
        failed=True,
        result=dict(rc=3))),
    ('audit ended by a signal', keyboard_info, dict(
        params=dict(),
        answers=[(143, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45'), kb('/dev/hidraw2', interrupted=True, reached='nothing sent')), '')],
        calls=[['read', '--all']],
        failed=True,
        result=dict(rc=143))),
    ('audit with status 1 and no keyboard failing', keyboard_info, dict(
        params=dict(),
        answers=[(1, answer(kb('/dev/hidraw1', 'ZL-B2', 'DOS', '0x45')), '')],
        calls=[['read', '--all']],
        failed=True,
        result=dict(rc=1))),
    ('audit in check mode on a terminal without tessarinctl yet', keyboard_info, dict(
        params=dict(), check=True, on_path=False,
        calls=[],
        failed=False,
        result=dict(changed=False, keyboards=[]),
        warnings=[NOT_INSTALLED])),
    ('audit with a refused command line', keyboard_info, dict(
        params=dict(),
        answers=[(2, '', 'tessarinctl: unknown option --al\n')],
        calls=[['read', '--all']],
        failed=True,
        result=dict(rc=2, msg='tessarinctl read failed (exit 2, tessarinctl refused its command line): unknown option --al'))),
]


@pytest.mark.parametrize('module, case', [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_module(module, case):
    terminal = Terminal(case)
    args = dict(case['params'], _ansible_check_mode=case.get('check', False), _ansible_diff=case.get('diff', False))
    # A bound method set on the class is called without the module.
    with mock.patch.multiple(basic.AnsibleModule, **dict((method, getattr(terminal, method)) for method in
                             ('get_bin_path', 'run_command', 'warn', 'exit_json', 'fail_json'))):
        with mock.patch.object(basic, '_ANSIBLE_ARGS', to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': args}))):
            with pytest.raises(Ended) as ended:
                module.main()
    assert [call[0] for call in terminal.calls] == [[CTL] + a + ['--json'] for a in case['calls']]
    assert all(call[1] == {'LC_ALL': 'C'} for call in terminal.calls)
    assert terminal.answers == [], 'answers left unused'
    assert ended.value.failed == case['failed'], ended.value.result.get('msg')
    for key, value in case['result'].items():
        assert ended.value.result.get(key) == value, '%s: %r' % (key, ended.value.result.get(key))
    if 'warnings' in case:
        assert terminal.warnings == case['warnings']
    if 'configs' in case:
        assert [k['config'] for k in ended.value.result['keyboards']] == case['configs']
