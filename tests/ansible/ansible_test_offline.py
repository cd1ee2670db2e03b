# ansible-test as Debian ships it, made to work without a package index: each test's virtual
# environment sees the system's site packages (Debian's linters) and nothing is pip-installed.
#   python3 ansible_test_offline.py sanity|units ...   (the arguments of ansible-test)
import sys

from ansible_test._internal import python_requirements, venv
from ansible_test._internal.commands import sanity


def run_venv_with_system_packages(args, run_python, system_site_packages, pip, path):
    return original_run_venv(args, run_python, True, pip, path)


def no_pip(*_args, **_kwargs):
    pass


original_run_venv = venv.run_venv
venv.run_venv = run_venv_with_system_packages
for module in (python_requirements, venv, sanity):
    module.run_pip = no_pip

from ansible_test._internal import main  # noqa: E402 (after the replacements above)

sys.argv[0] = 'ansible-test'
main()
