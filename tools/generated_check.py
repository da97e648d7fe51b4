"""What the generators' --check compares: a freshly generated tree against the
shipped one."""
import filecmp
import os
import sys
import tempfile


def stale_files(generate, shipped_root):
    """The files generate(folder) writes that the shipped tree lacks or holds
    with other contents, as sorted relative paths."""
    with tempfile.TemporaryDirectory() as tmp:
        generate(tmp)
        stale = []
        for folder, _, files in os.walk(tmp):
            for name in files:
                made = os.path.join(folder, name)
                rel = os.path.relpath(made, tmp)
                shipped = os.path.join(shipped_root, rel)
                if not os.path.exists(shipped) or not filecmp.cmp(made, shipped, shallow=False):
                    stale.append(rel)
    return sorted(stale)


def generator_main(generate, data_root):
    """A generator's command line: no arguments write into data_root;
    "--check SHIPPED" exits 1, naming them, when generated files are stale."""
    if len(sys.argv) == 3 and sys.argv[1] == '--check':
        stale = stale_files(generate, sys.argv[2])
        for rel in stale:
            print(f'stale or missing: {rel}', file=sys.stderr)
        sys.exit(1 if stale else 0)
    generate(data_root)
