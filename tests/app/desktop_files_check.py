#!/usr/bin/env python3
"""The desktop integration as the desktop's own tools read it: both desktop
entries pass desktop-file-validate, the MIME package compiles with
update-mime-database into globs for every project extension, and the
designer's entry names exactly those types, so a double-click on a project
in a file manager starts the designer. Then the install step puts the files
where the desktop looks, staged (DESTDIR) and under another prefix, and the
installed designer starts on the data installed beside it."""
import configparser
import os
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

src, build = sys.argv[1], sys.argv[2]
desk = os.path.join(src, 'data', 'desktop')
failures = []


def starts_on_its_data(prefix_root, what):
    """Starts an installed designer as a user would, with a home of its own and
    nothing pointing at the repository's data, and waits for its projects
    folder: named by the language files, it shows that the program found its
    data (without them the folder takes the text key's own name)."""
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items() if k not in ('QUENBROOK_HOME', 'XDG_DOCUMENTS_DIR')}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'), QT_QPA_PLATFORM='offscreen')
        program = os.path.join(prefix_root, 'bin', 'quenbrook')
        p = subprocess.Popen([program], cwd='/', env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        found = None
        deadline = time.monotonic() + 60
        try:
            while found is None and time.monotonic() < deadline and p.poll() is None:
                for root, dirs, _ in os.walk(home):
                    for d in dirs:
                        if d in ('quenbrook Projekte', 'quenbrook projects', 'MainText23'):
                            found = d
                time.sleep(0.2)
        finally:
            p.kill()
            _, err = p.communicate()
        if found not in ('quenbrook Projekte', 'quenbrook projects'):
            failures.append(f'{what}: the installed designer did not find its data '
                            f'(projects folder {found!r}, exit {p.returncode}): {err.decode(errors="replace")[-400:]}')


for name in ('quenbrook.desktop', 'quenbrook_starten.desktop'):
    r = subprocess.run(['desktop-file-validate', os.path.join(desk, name)], capture_output=True, text=True)
    if r.returncode != 0 or r.stdout.strip():
        failures.append(f'{name}: {r.stdout}{r.stderr}')

ns = {'m': 'http://www.freedesktop.org/standards/shared-mime-info'}
package = ET.parse(os.path.join(desk, 'quenbrook-mime.xml'))
types = {t.get('type'): [g.get('pattern') for g in t.findall('m:glob', ns)]
         for t in package.getroot().findall('m:mime-type', ns)}
expected = {'*.qgb', '*.qka', '*.pos', '*.qkr'}
if {g for gs in types.values() for g in gs} != expected:
    failures.append(f'package globs: {types}')

with tempfile.TemporaryDirectory() as tmp:
    mime = os.path.join(tmp, 'mime')
    os.makedirs(os.path.join(mime, 'packages'))
    with open(os.path.join(desk, 'quenbrook-mime.xml'), 'rb') as f, \
            open(os.path.join(mime, 'packages', 'quenbrook.xml'), 'wb') as o:
        o.write(f.read())
    r = subprocess.run(['update-mime-database', mime], capture_output=True, text=True)
    if r.returncode != 0:
        failures.append(f'update-mime-database: {r.stderr}')
    else:
        globs = open(os.path.join(mime, 'globs2'), encoding='utf-8').read().splitlines()
        compiled = {line.split(':')[2]: line.split(':')[1] for line in globs if not line.startswith('#')}
        for t, gs in types.items():
            for g in gs:
                if compiled.get(g) != t:
                    failures.append(f'{g} compiles to {compiled.get(g)}, not {t}')

entry = configparser.RawConfigParser(strict=False)
entry.optionxform = str
entry.read(os.path.join(desk, 'quenbrook.desktop'), encoding='utf-8')
listed = {t for t in entry['Desktop Entry'].get('MimeType', '').split(';') if t}
if listed != set(types):
    failures.append(f'MimeType= lists {sorted(listed)}, the package defines {sorted(types)}')
if '%f' not in entry['Desktop Entry'].get('Exec', '') and '%F' not in entry['Desktop Entry'].get('Exec', ''):
    failures.append('Exec= passes no file')

# The install step, staged: the MIME package, the entries and an icon land where the desktop looks.
with tempfile.TemporaryDirectory() as stage:
    env = dict(os.environ, DESTDIR=stage)
    r = subprocess.run(['cmake', '--install', build, '--prefix', '/usr/local', '--component', 'Unspecified'],
                       capture_output=True, text=True, env=env)
    if r.returncode != 0:
        failures.append(f'cmake --install: {r.stderr}')
    else:
        share = os.path.join(stage, 'usr', 'local', 'share')
        for rel in ('mime/packages/quenbrook.xml', 'applications/quenbrook.desktop',
                    'applications/quenbrook_starten.desktop', 'icons/hicolor/48x48/apps/quenbrook.png',
                    'quenbrook/res/Deutsch/quenbrook.rtf', 'quenbrook/res/English/quenbrook.rtf',
                    'quenbrook/shop.ini'):
            if not os.path.isfile(os.path.join(share, rel)):
                failures.append(f'not installed: share/{rel}')
        for prog in ('quenbrook', 'quenbrook_starten'):
            if not os.access(os.path.join(stage, 'usr', 'local', 'bin', prog), os.X_OK):
                failures.append(f'not installed: bin/{prog}')
        starts_on_its_data(os.path.join(stage, 'usr', 'local'), 'staged install (DESTDIR)')

# An install under another prefix: the program finds its data there, and the
# desktop caches are refreshed there, not under the configured prefix.
with tempfile.TemporaryDirectory() as prefix:
    env = {k: v for k, v in os.environ.items() if k != 'DESTDIR'}
    r = subprocess.run(['cmake', '--install', build, '--prefix', prefix, '--component', 'Unspecified'],
                       capture_output=True, text=True, env=env)
    if r.returncode != 0:
        failures.append(f'cmake --install --prefix: {r.stderr}')
    else:
        globs = os.path.join(prefix, 'share', 'mime', 'globs2')
        if not os.path.isfile(globs) or '*.qgb' not in open(globs, encoding='utf-8').read():
            failures.append('cmake --install --prefix: the MIME cache was not refreshed under the prefix')
        starts_on_its_data(prefix, 'install with --prefix')

for f in failures:
    print('FAIL', f)
sys.exit(1 if failures else 0)
