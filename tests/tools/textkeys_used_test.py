#!/usr/bin/env python3
"""Every language key the program's code names has a real text in both shipped
languages: a key whose German or English text is empty (so the built-in text
ships) or is the key's own name would show that name to the user.

  textkeys_used_test.py SOURCE_ROOT
"""
import os
import re
import sys

FOLDERS = ['app', 'document', 'pages', 'view', 'panels', 'wizards', 'order', 'transfer', 'platform']
KEY_USE = re.compile(r'\bTextKey::([A-Za-z_][A-Za-z0-9_]*)')


def shipped_texts(table):
    """key -> (German, English) as the shipped language files carry them."""
    texts = {}
    with open(table, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            cols = line.split('\t') + [''] * 6
            _section, key, _cap, builtin, de, en = cols[:6]
            texts[key] = (de or builtin, en or builtin)
    return texts


def used_keys(root):
    """key -> first 'file:line' that names it."""
    used = {}
    for folder in FOLDERS:
        for base, _dirs, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for n, line in enumerate(f, 1):
                        for key in KEY_USE.findall(line):
                            used.setdefault(key, '%s:%d' % (os.path.relpath(path, root), n))
    return used


def unfinished(texts, used):
    bad = []
    for key, where in sorted(used.items()):
        if key not in texts:
            bad.append('%s (%s): not in the key table' % (key, where))
            continue
        for language, text in zip(('German', 'English'), texts[key]):
            if not text.strip() or text.strip() == key:
                bad.append('%s (%s): %s text is the key name' % (key, where, language))
    return bad


def selftest():
    texts = {'Good': ('Gut', 'Good one'), 'Named': ('Named', 'Named'), 'Half': ('Halb', 'Half')}
    got = unfinished(texts, {'Good': 'a:1', 'Named': 'b:2', 'Half': 'c:3', 'Gone': 'd:4'})
    assert got == ['Gone (d:4): not in the key table',
                   'Half (c:3): English text is the key name',
                   'Named (b:2): German text is the key name',
                   'Named (b:2): English text is the key name'], got


def main():
    selftest()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    texts = shipped_texts(os.path.join(root, 'platform', 'textkeys.tsv'))
    used = used_keys(root)
    if len(used) < 100:
        sys.exit('only %d keys found in use: the source scan is broken' % len(used))
    bad = unfinished(texts, used)
    for line in bad:
        print(line)
    print('%d keys in use, %d unfinished' % (len(used), len(bad)))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
