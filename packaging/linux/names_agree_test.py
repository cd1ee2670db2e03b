# The models, hosts, verbs and options that tessarinctl's help gives are the ones its bash, zsh
# and fish completions offer, its man page lists and the Ansible modules accept: each of those
# copies is read (the completions by driving the shells) and compared with the help.
#   names_agree_test.py SOURCE_DIR TESSARINCTL TESSARINCTL_SIM
import os
import re
import runpy
import shutil
import subprocess
import sys

source_dir, tessarinctl, sim = sys.argv[1:4]
packaging = os.path.join(source_dir, 'packaging', 'linux')
collection = os.path.join(source_dir, 'ansible', 'ansible_collections', 'tessarin', 'keyboard', 'plugins')
VERBS_WITH_OPTIONS = ['list', 'read', 'write', 'scan', 'watch']


def output(cmd, **kwargs):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                          check=False, **kwargs).stdout


def names(text):
    """The names of a list written as 'A, B or C' or 'A, B, C' (sentence ends cut off)."""
    return [n.strip(' .') for n in re.split(r',\s*|\s+or\s+', text.strip()) if n.strip(' .')]


def long_options(text):
    text = re.sub(r'\\f[BIRP]', '', text).replace('\\-', '-')  # roff's font changes and hyphens
    return set(re.findall(r'(?<![\w-])--[a-z][a-z-]*', text))


def from_help():
    usage = output([tessarinctl, '--help'], env=dict(os.environ, LC_ALL='C'))
    write = output([tessarinctl, 'write', '--help'], env=dict(os.environ, LC_ALL='C'))
    facts = {}
    model = re.search(r'MODEL\b[^\n]*?one of ([^;(\n]+)', write)
    host = re.search(r'HOST\b[^\n]*?one of ([^;(\n]+)', write)
    facts['models'] = names(model.group(1)) if model else 'no "MODEL ... one of" line in write --help'
    facts['hosts'] = names(host.group(1)) if host else 'no "HOST ... one of" line in write --help'
    verbs = re.search(r'\nverbs:\n((?:  .*\n)+)', usage)
    facts['verbs'] = [line.split()[0] for line in verbs.group(1).splitlines()] if verbs else 'no verbs: section'
    options = re.search(r'\noptions:\n((?:  .*\n)+)', usage)
    facts['all options'] = (set(re.findall(r'^\s+(?:-\w,\s*)?(--[a-z][a-z-]*)', options.group(1), re.M))
                            if options else 'no options: section')
    for verb in VERBS_WITH_OPTIONS:
        page = output([tessarinctl, verb, '--help'])
        facts[verb + ' options'] = long_options(page.split('\n\n')[0]) | {'--help'}
    return facts


def from_man():
    page = open(os.path.join(packaging, 'man', 'tessarinctl.1')).read()
    sections = dict(re.findall(r'^\.SH ([A-Z ]+)\n(.*?)(?=^\.SH |\Z)', page, re.M | re.S))
    facts = {}
    model = re.search(r'model: (.*?)\(any case\)', sections['OPTIONS'])
    host = re.search(r'serves: (.*?)\(any case\)', sections['OPTIONS'])
    facts['models'] = names(model.group(1)) if model else 'no model list under OPTIONS'
    facts['hosts'] = names(host.group(1)) if host else 'no host list under OPTIONS'
    facts['verbs'] = re.findall(r'^\.TP\n\.B (\w+)$', sections['COMMANDS'], re.M)
    facts['all options'] = set().union(*(long_options(head) for head in
                                         re.findall(r'^\.TP\n(.*)$', sections['OPTIONS'], re.M)))
    for chunk in sections['SYNOPSIS'].split('.br\n'):
        verb = re.match(r'\.B tessarinctl (\w+)', chunk)
        if verb:
            facts[verb.group(1) + ' options'] = long_options(chunk) | {'--help'}
    return facts


def from_completion(run):
    """What a completion offers, RUN(lines) giving the words offered at the end of each line."""
    lines = ['tessarinctl --', 'tessarinctl write --model ', 'tessarinctl write --host ', 'tessarinctl ']
    lines += ['tessarinctl %s --' % verb for verb in VERBS_WITH_OPTIONS]
    offered = [line.split() for line in run(lines)] + [[]] * len(lines)
    facts = dict(models=offered[1], hosts=offered[2], verbs=offered[3])
    for verb, words in zip(VERBS_WITH_OPTIONS, offered[4:]):
        facts[verb + ' options'] = set(words)
    facts['all options'] = set().union(offered[0], *offered[4:len(lines)])
    return facts


BASH_DRIVER = r'''
source "$1"; shift
for line; do
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tessarinctl
    echo "${COMPREPLY[*]}"
done
'''
FISH_DRIVER = 'source $argv[1]; for line in $argv[2..-1]; echo (complete -C $line | string replace -r "\\t.*" ""); end'


def bash(lines):
    return output(['bash', '-c', BASH_DRIVER, 'bash', os.path.join(packaging, 'bash-completion', 'tessarinctl')]
                  + lines).split('\n')


def zsh(lines):
    return output(['zsh', '-f', os.path.join(packaging, 'zsh', 'completion_test.zsh'), os.path.join(packaging, 'zsh'),
                   sim, '--print'] + lines).split('\n')


def fish(lines):
    return output(['fish', '--no-config', '--private', '-c', FISH_DRIVER,
                   os.path.join(packaging, 'fish', 'tessarinctl.fish')] + lines).split('\n')


def from_ansible():
    utils = runpy.run_path(os.path.join(collection, 'module_utils', 'tessarinctl.py'))
    doc = open(os.path.join(collection, 'modules', 'keyboard_config.py')).read()
    facts = dict(models=utils['MODELS'], hosts=utils['HOSTS'])
    for option, fact in (('model', 'models'), ('host', 'hosts')):
        block = re.search(r'^  %s:\n((?:    .*\n)+)' % option, doc, re.M)
        choices = block and re.search(r'choices: \[(.*)\]', block.group(1))
        facts['DOCUMENTATION ' + fact] = names(choices.group(1)) if choices else 'no choices for %s' % option
    return facts


reference = from_help()
copies = [('man page', from_man), ('bash completion', lambda: from_completion(bash)), ('Ansible modules', from_ansible)]
for shell, run in (('zsh', zsh), ('fish', fish)):
    if shutil.which(shell):
        copies.append(('%s completion' % shell, lambda run=run: from_completion(run)))
    else:
        print('%s not found: its completion is not compared' % shell)

faults = [('help', fact, value) for fact, value in reference.items() if isinstance(value, str)]
for name, read in copies:
    for fact, value in read().items():
        wanted = reference.get(fact.replace('DOCUMENTATION ', ''))
        if isinstance(value, str):
            faults.append((name, fact, value))
        elif isinstance(value, list) and sorted(value) != sorted(wanted):
            faults.append((name, fact, 'lists %s where the help lists %s' % (', '.join(value), ', '.join(wanted))))
        elif isinstance(value, set) and value != wanted:
            faults.append((name, fact, 'has %s where the help has %s' % (' '.join(sorted(value)), ' '.join(sorted(wanted)))))
for name, fact, fault in faults:
    print('%s, %s: %s' % (name, fact, fault))
sys.exit(1 if faults else 0)
