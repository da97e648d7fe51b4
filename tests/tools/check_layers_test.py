#!/usr/bin/env python3
"""The layer check fails on what it is there to catch: a reversed include in a
copy of the real tree, a link upwards, two libraries that reach each other and
a model library that reaches QtWidgets."""
import os
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'tools'))
import check_layers  # noqa: E402

GOOD_LINKS = """qb_netbase: BZip2::BZip2
qb_netcompress: qb_netbase;ZLIB::ZLIB
qb_platform: qb_netbase;Qt6::Core;Qt6::Gui
qb_pages: qb_platform;Qt6::Gui
qb_document: qb_pages;qb_platform;Qt6::Gui
qb_app: qb_document;Qt6::Widgets
"""


class LayerCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A copy of the real source folders and the real table.
        cls.tmp = tempfile.mkdtemp(prefix='layers_')
        rows = check_layers.read_table(os.path.join(ROOT, 'docs', 'layers.md'))
        shutil.copytree(os.path.join(ROOT, 'docs'), os.path.join(cls.tmp, 'docs'))
        for folder in rows:
            src = os.path.join(ROOT, folder)
            if os.path.isdir(src):
                # A table folder may lie inside another (order/shopweb).
                shutil.copytree(src, os.path.join(cls.tmp, folder), dirs_exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def links(self, text):
        path = os.path.join(self.tmp, 'links.txt')
        with open(path, 'w') as f:
            f.write(text)
        return path

    def add_line(self, rel, line):
        path = os.path.join(self.tmp, rel)
        with open(path, encoding='utf-8') as f:
            before = f.read()
        def write(text):
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
        self.addCleanup(write, before)
        write(before + line + '\n')

    def test_the_real_tree_passes(self):
        self.assertEqual(check_layers.check(self.tmp, self.links(GOOD_LINKS)), [])

    def test_a_reversed_include_fails(self):
        cases = [
            ('pages/LayoutReader.cpp', '#include "document/DrelmoDoc.h"', 'document'),
            ('netlib/base/HashMap.cpp', '#include "netlib/crypto/Sha1.h"', 'netlib/crypto'),
            ('platform/Archive.cpp', '#include "pages/LayoutRecord.h"', 'pages'),
            ('document/DrelmoDoc.cpp', '#include "app/MainFrame.h"', 'app'),
            ('netlib/compress/Gzip.cpp', '#include "platform/SafeFile.h"', 'platform'),
        ]
        for rel, line, upper in cases:
            with self.subTest(rel=rel):
                self.add_line(rel, line)
                problems = check_layers.check(self.tmp)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(rel + ':', problems[0])
                self.assertIn(upper, problems[0])
                self.doCleanups()
        self.assertEqual(check_layers.check(self.tmp), [])

    def test_links_against_the_layers_fail(self):
        cases = [
            ('an upward link', 'qb_pages: qb_platform;Qt6::Gui',
             'qb_pages: qb_platform;qb_document;Qt6::Gui', 'qb_pages links qb_document'),
            ('two libraries reaching each other', 'qb_netbase: BZip2::BZip2',
             'qb_netbase: qb_netcompress', 'reach each other'),
            ('a model library reaching QtWidgets', 'qb_pages: qb_platform;Qt6::Gui',
             'qb_pages: qb_platform;Qt6::Widgets', 'qb_pages reaches QtWidgets'),
            ('QtWidgets reached through a library below', 'qb_platform: qb_netbase;Qt6::Core;Qt6::Gui',
             'qb_platform: qb_netbase;Qt6::Widgets', 'qb_document reaches QtWidgets'),
            ('Qt in the plain library', 'qb_netcompress: qb_netbase;ZLIB::ZLIB',
             'qb_netcompress: qb_netbase;Qt6::Core', 'plain C++'),
            ('a library without a row', 'qb_app: qb_document;Qt6::Widgets',
             'qb_app: qb_document;Qt6::Widgets\nqb_extra: qb_app', 'no row'),
        ]
        for name, old, new, message in cases:
            with self.subTest(name):
                text = GOOD_LINKS.replace(old, new)
                self.assertNotEqual(text, GOOD_LINKS)
                problems = check_layers.check(self.tmp, self.links(text))
                self.assertTrue(any(message in p for p in problems), problems)

    def test_the_script_exits_1_on_an_offence(self):
        self.add_line('pages/CatalogueXml.cpp', '#include "document/PictureObj.h"')
        import subprocess
        r = subprocess.run([sys.executable, os.path.join(ROOT, 'tools', 'check_layers.py'), self.tmp],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn('pages/CatalogueXml.cpp', r.stdout)


if __name__ == '__main__':
    unittest.main()
