#!/usr/bin/env bash
# Makes .venv/: Debian's Python 3 with its own packages (numpy, pytest, torch) seen through, and
# what python/requirements-test.txt names from the Python package index, then
# python/requirements-train.txt without dependencies. Run again, it installs only what changed.
# The full output goes to .venv/install.log, named on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=.venv
requirements=python/requirements-test.txt
no_deps=python/requirements-train.txt
stamp=$venv/requirements.installed
if [ -x $venv/bin/python ] && [ -f $stamp ] && cat $requirements $no_deps | cmp -s - $stamp; then
    exit 0
fi
mkdir -p $venv
log=$venv/install.log
count=$(cat $requirements $no_deps | grep -c '^[a-zA-Z]')
echo "volley: installing the Python test packages ($count) into $venv" >&2
pip="$venv/bin/python -m pip install --disable-pip-version-check -q"
if ! { /usr/bin/python3 -m venv --system-site-packages $venv &&
       $pip -r $requirements && $pip --no-deps -r $no_deps; } >$log 2>&1; then
    echo "volley: could not install the Python test packages; see $log" >&2
    exit 1
fi
cat $requirements $no_deps >$stamp
