# The licences each AppStream metainfo states are the ones debian/copyright gives: its
# metadata_license that of the stanza covering the file itself, its project_license that of the
# rest of the sources (DEP-5: the last stanza whose Files pattern matches a path wins).
#   metainfo_licence_test.py SOURCE_DIR
import fnmatch
import glob
import os
import re
import sys

source = sys.argv[1]
SPDX_TO_DEP5 = {'MIT': 'Expat'}  # DEP-5 calls the MIT licence Expat


def stanzas(path):
    with open(path) as f:
        for block in re.split(r'\n\s*\n', f.read()):
            fields = dict(re.findall(r'^([\w-]+):[ \t]*(.*(?:\n[ \t].*)*)', block, re.M))
            if 'Files' in fields:
                yield fields['Files'].split(), fields['License'].split('\n')[0].strip()


def licence_of(path, copyright_stanzas):
    found = None
    for patterns, licence in copyright_stanzas:
        if any(fnmatch.fnmatchcase(path, p) for p in patterns):
            found = licence
    return found


copyright_stanzas = list(stanzas(os.path.join(source, 'debian', 'copyright')))
faults = []
for metainfo in sorted(glob.glob(os.path.join(source, 'packaging', 'linux', '*.metainfo.xml.in'))):
    with open(metainfo) as f:
        text = f.read()
    relative = os.path.relpath(metainfo, source)
    for tag, path in (('metadata_license', relative), ('project_license', 'src/any-source-file')):
        stated = re.search(r'<%s>(.*?)</%s>' % (tag, tag), text)
        stated = stated.group(1).strip() if stated else None
        given = licence_of(path, copyright_stanzas)
        if SPDX_TO_DEP5.get(stated, stated) != given:
            faults.append('%s: %s %s, but debian/copyright gives %s for %s' % (relative, tag, stated, given, path))
print('\n'.join(faults) or 'the metainfo licences agree with debian/copyright')
sys.exit(1 if faults else 0)
