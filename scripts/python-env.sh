#!/usr/bin/env bash
# Makes .venv/: Debian's Python 3 with its own packages (numpy, pytest) seen through, and what
# python/requirements-test.txt names from the Python package index. Run again, it installs only
# what changed. The full output goes to .venv/install.log, named on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=.venv
requirements=python/requirements-test.txt
stamp=$venv/requirements.installed
if [ -x $venv/bin/python ] && [ -f $stamp ] && cmp -s $requirements $stamp; then
    exit 0
fi
mkdir -p $venv
log=$venv/install.log
echo "volley: installing the Python test packages ($(grep -c '^[a-zA-Z]' $requirements)) into $venv" >&2
if ! { /usr/bin/python3 -m venv --system-site-packages $venv &&
       $venv/bin/python -m pip install --disable-pip-version-check -q -r $requirements; } >$log 2>&1; then
    echo "volley: could not install the Python test packages; see $log" >&2
    exit 1
fi
cp $requirements $stamp
