#!/usr/bin/env python3
"""Checks that the layers of docs/layers.md point one way.

  check_layers.py ROOT [LINKS]

ROOT is the source tree; LINKS is the file CMake writes at configure time
(one line per project library: "target: linked;libraries"). Prints every
offence and exits 1 when there is one, else exits 0.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.cc', '.inc')


def read_table(path):
    """Rows of the layer table: folder -> (library, [uses], qt)."""
    rows = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
            if len(cells) != 4 or not line.lstrip().startswith('|'):
                continue
            folder, library, uses, qt = cells
            if folder in ('folder', '') or set(folder) <= set('-'):
                continue
            rows[folder] = (library, [u.strip() for u in uses.split(',') if u.strip()], qt)
    return rows


def reach(rows):
    """Every folder a folder may use, its own included. Fails on a cycle in the table."""
    done = {}
    problems = []

    def visit(folder, path):
        if folder in done:
            return done[folder]
        if folder in path:
            problems.append('the table has a cycle: ' + ' -> '.join(path + [folder]))
            return set()
        below = {folder}
        for used in rows[folder][1]:
            if used not in rows:
                problems.append('%s uses %s, which the table does not list' % (folder, used))
                continue
            below |= visit(used, path + [folder])
        done[folder] = below
        return below

    for folder in rows:
        visit(folder, [])
    return done, problems


def folder_of(path, folders):
    """The longest table folder that path lies in, or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def check_includes(root, rows, allowed):
    problems = []
    for folder in sorted(rows):
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            rel_dir = os.path.relpath(dirpath, root).replace(os.sep, '/')
            if folder_of(rel_dir, rows) != folder:
                continue  # a deeper folder of the table checks its own files
            for name in sorted(filenames):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(dirpath, name)
                rel = rel_dir + '/' + name
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = folder_of(m.group(1), rows)
                        if target is not None and target not in allowed[folder]:
                            problems.append('%s:%d: %s may not include "%s" (%s is not below it)'
                                            % (rel, number, folder, m.group(1), target))
                        elif target is None and m.group(1).startswith(('app/', 'tools/', 'tests/')):
                            problems.append('%s:%d: %s may not include "%s"' % (rel, number, folder, m.group(1)))
    return problems


def read_links(path):
    links = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            if ':' not in line:
                continue
            target, libs = line.split(':', 1)
            links[target.strip()] = [l for l in libs.strip().split(';') if l and l != 'libs-NOTFOUND']
    return links


def check_links(links, rows, allowed):
    problems = []
    folder_of_lib = {row[0]: folder for folder, row in rows.items()}
    for lib in sorted(links):
        if lib not in folder_of_lib:
            problems.append('library %s has no row in the layer table' % lib)
    # Direct links point down the table.
    for lib, deps in sorted(links.items()):
        folder = folder_of_lib.get(lib)
        if folder is None:
            continue
        for dep in deps:
            if dep in folder_of_lib and folder_of_lib[dep] not in allowed[folder]:
                problems.append('%s links %s (%s is not below %s)' % (lib, dep, folder_of_lib[dep], folder))
    # No two libraries reach each other, and what reaches QtWidgets may.
    closure = {}

    def reached(lib, path):
        if lib in closure:
            return closure[lib]
        if lib in path:
            problems.append('libraries reach each other: ' + ' -> '.join(path[path.index(lib):] + [lib]))
            return set()
        out = set()
        for dep in links.get(lib, []):
            out.add(dep)
            out |= reached(dep, path + [lib])
        closure[lib] = out
        return out

    for lib in sorted(links):
        everything = reached(lib, [])
        folder = folder_of_lib.get(lib)
        if folder is None:
            continue
        qt = rows[folder][2]
        qt_libs = sorted(d for d in everything if d.startswith('Qt6::') or d.startswith('Qt::'))
        if qt == 'none' and qt_libs:
            problems.append('%s is plain C++ but reaches %s' % (lib, ', '.join(qt_libs)))
        if qt != 'widgets' and any(d.endswith('::Widgets') for d in everything):
            problems.append('%s reaches QtWidgets' % lib)
    return problems


def check(root, links_path=None, table=None):
    rows = read_table(table or os.path.join(root, 'docs', 'layers.md'))
    if not rows:
        return ['no layer table found']
    allowed, problems = reach(rows)
    problems += check_includes(root, rows, allowed)
    if links_path:
        problems += check_links(read_links(links_path), rows, allowed)
    return problems


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(argv[1], argv[2] if len(argv) == 3 else None)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
