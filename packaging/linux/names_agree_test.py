# The models, hosts, verbs, options and exit statuses that tessarinctl's help gives, from its
# tables, are the ones its bash, zsh and fish completions offer, its man pages list, the Wine test
# expects and the Ansible modules accept: each hand-written copy is read as its own tool reads it
# (the completions by driving the shells, the modules' YAML by a YAML parser) and compared with
# the help; a fault names the file. The collection's other YAML is parsed too, so that a broken
# indent fails here rather than in a user's playbook.
#   names_agree_test.py SOURCE_DIR TESSARINCTL TESSARINCTL_SIM
import ast
import os
import re
import runpy
import shutil
import subprocess
import sys

import yaml

source_dir, tessarinctl, sim = sys.argv[1:4]
packaging = os.path.join(source_dir, 'packaging', 'linux')
collection_root = os.path.join(source_dir, 'ansible', 'ansible_collections', 'tessarin', 'keyboard')
collection = os.path.join(collection_root, 'plugins')


def output(cmd, **kwargs):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                          check=False, **kwargs).stdout


def names(text):
    """The names of a list written as 'A, B or C' or 'A, B, C' (sentence ends cut off)."""
    return [n.strip(' .') for n in re.split(r',\s*|\s+or\s+', text.strip()) if n.strip(' .')]


def long_options(text):
    text = re.sub(r'\\f[BIRP]', '', text).replace('\\-', '-')  # roff's font changes and hyphens
    return set(re.findall(r'(?<![\w-])--[a-z][a-z-]*', text))


def paragraphs(text):
    """The blank-line separated paragraphs of a help text, each one line: a wrap is no change."""
    return [' '.join(p.split()) for p in text.split('\n\n')]


def help_statuses(text):
    tail = next((p for p in paragraphs(text) if p.startswith('exit status: ')), '')
    return set(int(n) for n in re.findall(r'(?:: |, )([0-9]+) ', tail))


def from_help():
    env = dict(os.environ, LC_ALL='C')
    usage = output([tessarinctl, '--help'], env=env)
    write = output([tessarinctl, 'write', '--help'], env=env)
    facts = {}
    values = next((p for p in paragraphs(write) if p.startswith('MODEL is one of ')), '')
    found = re.match(r'MODEL is one of ([^;]+); HOST one of (.+?) \(any case\)\.$', values)
    facts['models'] = names(found.group(1)) if found else 'no "MODEL is one of ...; HOST one of" in write --help'
    facts['hosts'] = names(found.group(2)) if found else 'no "MODEL is one of ...; HOST one of" in write --help'
    verbs = re.search(r'\nverbs:\n((?:  .*\n)+)', usage)
    facts['verbs'] = [line.split()[0] for line in verbs.group(1).splitlines()] if verbs else 'no verbs: section'
    options = re.search(r'\noptions:\n((?:  .*\n)+)', usage)
    facts['all options'] = (set(re.findall(r'^\s+(?:-\w,\s*)?(--[a-z][a-z-]*)', options.group(1), re.M))
                            if options else 'no options: section')
    facts['statuses'] = help_statuses(usage)
    for verb in facts['verbs'] if isinstance(facts['verbs'], list) else []:
        page = output([tessarinctl, verb, '--help'], env=env)
        facts[verb + ' options'] = long_options(page.split('\n\n')[0]) | {'--help'}
        facts['statuses'] |= help_statuses(page)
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
    statuses = re.findall(r'^\.BR? (.*)$', sections['EXIT STATUS'], re.M)
    facts['statuses'] = set(int(n) for line in statuses for n in re.findall(r'\b[0-9]+\b', line))
    for chunk in sections['SYNOPSIS'].split('.br\n'):
        verb = re.match(r'\.B tessarinctl (\w+)', chunk)
        if verb:
            facts[verb.group(1) + ' options'] = long_options(chunk) | {'--help'}
    return facts


def from_completion(run):
    """What a completion offers, RUN(lines) giving the words offered at the end of each line."""
    lines = ['tessarinctl --', 'tessarinctl write --model ', 'tessarinctl write --host ', 'tessarinctl ']
    lines += ['tessarinctl %s --' % verb for verb in help_verbs]
    offered = [line.split() for line in run(lines)] + [[]] * len(lines)
    facts = dict(models=offered[1], hosts=offered[2], verbs=offered[3])
    for verb, words in zip(help_verbs, offered[4:]):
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


def module_strings(path):
    """A module's DOCUMENTATION, EXAMPLES and RETURN, as Ansible finds them: string assignments."""
    found = {}
    for node in ast.parse(open(path).read()).body:
        if isinstance(node, ast.Assign) and isinstance(node.value, ast.Constant):
            for target in node.targets:
                if isinstance(target, ast.Name) and target.id in ('DOCUMENTATION', 'EXAMPLES', 'RETURN'):
                    found[target.id] = node.value.value
    return found


def yaml_fault(text):
    try:
        list(yaml.safe_load_all(text))
        return None
    except yaml.YAMLError as error:
        return 'is no valid YAML: %s' % ' '.join(str(error).split())


def from_ansible():
    utils = runpy.run_path(os.path.join(collection, 'module_utils', 'tessarinctl.py'))
    facts = dict(models=utils['MODELS'], hosts=utils['HOSTS'])
    for option, fact in (('model', 'models'), ('host', 'hosts')):
        facts['CHOICES %s' % fact] = utils['CHOICES'].get(option, 'no CHOICES[%r]' % option)
    return facts


def from_module_documentation(module):
    """The choices a module's DOCUMENTATION gives its model and host options, read as YAML."""
    strings = module_strings(os.path.join(collection, 'modules', module + '.py'))
    facts = {}
    try:
        options = (yaml.safe_load(strings.get('DOCUMENTATION', '')) or {}).get('options') or {}
    except yaml.YAMLError:
        return facts  # said by the YAML check
    for option, fact in (('model', 'models'), ('host', 'hosts')):
        if option in options:
            choices = options[option].get('choices')
            facts['DOCUMENTATION ' + fact] = choices if choices else 'no choices for %s' % option
    return facts


def yaml_faults():
    """Each hand-written YAML of the collection and the READMEs' playbooks that does not parse."""
    faults = []
    for module in sorted(os.listdir(os.path.join(collection, 'modules'))):
        if module.endswith('.py'):
            path = os.path.join(collection, 'modules', module)
            for name, text in sorted(module_strings(path).items()):
                fault = yaml_fault(text)
                if fault:
                    faults.append((path, name, fault))
    galaxy = os.path.join(collection_root, 'galaxy.yml')
    fault = yaml_fault(open(galaxy).read())
    if fault:
        faults.append((galaxy, 'galaxy.yml', fault))
    for readme in (os.path.join(source_dir, 'README.md'), os.path.join(collection_root, 'README.md')):
        blocks = re.findall(r'^```yaml\n(.*?)^```$', open(readme).read(), re.M | re.S)
        if not blocks:
            faults.append((readme, 'playbook', 'no ```yaml block'))
        for number, block in enumerate(blocks, 1):
            fault = yaml_fault(block)
            if fault:
                faults.append((readme, 'yaml block %d' % number, fault))
    return faults


def from_config_man():
    """tessarin-config.1 names the models as a range (FIRST to LAST) and lists the hosts."""
    page = re.sub(r'\\f[BIRP]', '', open(os.path.join(packaging, 'man', 'tessarin-config.1')).read())
    page = ' '.join(page.replace('\\-', '-').split())
    models = re.search(r'keyboard model \((\S+) to ([^)\s]+)\)', page)
    hosts = re.search(r'will serve \(([^)]*)\)', page)
    facts = {}
    facts['first and last model'] = [models.group(1), models.group(2)] if models else 'no "keyboard model (A to B)"'
    facts['hosts'] = names(hosts.group(1)) if hosts else 'no "will serve (...)"'
    return facts


def from_wine_test():
    """The message ctl_under_wine.sh expects for an unknown model lists every model."""
    script = open(os.path.join(source_dir, 'tests', 'ctl', 'ctl_under_wine.sh')).read()
    found = re.search(r'the models are ([^"*]*)', script)
    return dict(models=names(found.group(1)) if found else 'no "the models are ..." expected')


def relative(path):
    return os.path.relpath(path, source_dir)


reference = from_help()
if isinstance(reference['models'], list):
    reference['first and last model'] = [reference['models'][0], reference['models'][-1]]
help_verbs = reference['verbs'] if isinstance(reference['verbs'], list) else []
man, ansible = os.path.join(packaging, 'man'), os.path.join(collection, 'module_utils', 'tessarinctl.py')
copies = [(os.path.join(man, 'tessarinctl.1'), from_man),
          (os.path.join(man, 'tessarin-config.1'), from_config_man),
          (os.path.join(source_dir, 'tests', 'ctl', 'ctl_under_wine.sh'), from_wine_test),
          (os.path.join(packaging, 'bash-completion', 'tessarinctl'), lambda: from_completion(bash)),
          (ansible, from_ansible)]
copies += [(os.path.join(collection, 'modules', m + '.py'), lambda m=m: from_module_documentation(m))
           for m in ('keyboard_config', 'keyboard_info')]
for shell, path, run in (('zsh', os.path.join(packaging, 'zsh', '_tessarinctl'), zsh),
                         ('fish', os.path.join(packaging, 'fish', 'tessarinctl.fish'), fish)):
    if shutil.which(shell):
        copies.append((path, lambda run=run: from_completion(run)))
    else:
        print('%s not found: its completion is not compared' % shell)

faults = [('tessarinctl --help', fact, value) for fact, value in reference.items() if isinstance(value, str)]
faults += [(relative(path), what, fault) for path, what, fault in yaml_faults()]
for path, read in copies:
    for fact, value in read().items():
        wanted = reference.get(re.sub(r'^(DOCUMENTATION|CHOICES) ', '', fact))
        if isinstance(value, str):
            faults.append((relative(path), fact, value))
        elif not isinstance(wanted, type(value)):
            continue  # the help's own fault is said above
        elif fact == 'first and last model' and value != wanted:
            said = 'names %s where the help has %s' % (' to '.join(value), ' to '.join(wanted))
            faults.append((relative(path), fact, said))
        elif isinstance(value, list) and sorted(value) != sorted(wanted):
            said = 'lists %s where the help lists %s' % (', '.join(value), ', '.join(wanted))
            faults.append((relative(path), fact, said))
        elif isinstance(value, set) and value != wanted:
            shown = (lambda v: ' '.join(str(x) for x in sorted(v)) or 'nothing')
            faults.append((relative(path), fact, 'has %s where the help has %s' % (shown(value), shown(wanted))))
for name, fact, fault in faults:
    print('%s, %s: %s' % (name, fact, fault))
sys.exit(1 if faults else 0)
