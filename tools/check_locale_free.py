#!/usr/bin/env python3
"""Finds C library calls whose result follows the user's locale.

  check_locale_free.py ROOT

A Qt application sets the C library's locale from the environment on its
start: from then on strtod and atof stop at the '.' of "29.95" on a German
desktop, printf("%.2f") writes "29,95", and tolower, strcasecmp and isalpha
follow the Turkish or a single-byte locale's letters. Numbers the program
reads and writes go through netlib/base/NumberText.h, ASCII case and classes
through netlib/base/AsciiCase.h (Qt's QString and QByteArray number and case
functions keep the "C" rules and are fine). Prints every call found in the
source folders and exits 1 when there is one, else 0. isdigit and isxdigit
are the same in every locale and stay allowed.
"""
import os
import re
import sys

FOLDERS = ('app', 'burn', 'document', 'launcher', 'netlib', 'order', 'pages', 'panels', 'platform', 'tools',
           'transfer', 'view', 'wizards')
ENDINGS = ('.h', '.hpp', '.cpp', '.cc')
# The helpers that replace these calls name them in their comments only.
HELPERS = {os.path.join('netlib', 'base', n) for n in ('NumberText.h', 'NumberText.cpp', 'AsciiCase.h',
                                                       'AsciiCase.cpp')}

CALLS = re.compile(r'(?<![\w.>:])(?:std::)?(strtod|strtof|strtold|atof|stod|stof|stold|tolower|toupper|'
                   r'isalpha|isalnum|isspace|isupper|islower|ispunct|isprint|isgraph|iscntrl|'
                   r'strcasecmp|strncasecmp|strcoll|strxfrm|localeconv)\s*\(')
# A C library printf or scanf with a floating-point conversion (QString::asprintf writes
# in the "C" locale and is not matched).
FORMATTED = re.compile(r'(?<![\w:])(?:std::)?(v?s?n?printf|v?f?printf|v?s?scanf|v?f?scanf)\s*\(([^;]*)')
FLOAT_CONVERSION = re.compile(r'%[-+ #0-9.*]*l?[aAeEfFgG]')


def strip_comments_and_strings(line, in_block):
    """The line without comments; string literals kept (the formats are in them)."""
    out = []
    i = 0
    while i < len(line):
        if in_block:
            end = line.find('*/', i)
            if end < 0:
                return ''.join(out), True
            i = end + 2
            in_block = False
            continue
        if line.startswith('//', i):
            break
        if line.startswith('/*', i):
            in_block = True
            i += 2
            continue
        if line[i] == '"':
            end = i + 1
            while end < len(line) and line[end] != '"':
                end += 2 if line[end] == '\\' else 1
            out.append(line[i:end + 1])
            i = end + 1
            continue
        out.append(line[i])
        i += 1
    return ''.join(out), in_block


def offences(root):
    found = []
    for folder in FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(ENDINGS):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                if rel in HELPERS:
                    continue
                in_block = False
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, raw in enumerate(f, 1):
                        line, in_block = strip_comments_and_strings(raw, in_block)
                        code = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
                        for m in CALLS.finditer(code):
                            found.append(f'{rel}:{number}: {m.group(1)} follows the locale: {raw.strip()}')
                        for m in FORMATTED.finditer(line):
                            if 'asprintf' in line[max(0, m.start() - 10):m.start() + 10] and 'QString' in line:
                                continue
                            if FLOAT_CONVERSION.search(m.group(2)):
                                found.append(f'{rel}:{number}: {m.group(1)} with a floating-point conversion '
                                             f'follows the locale: {raw.strip()}')
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = offences(sys.argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
