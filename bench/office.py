"""A private headless LibreOffice for the benchmarks that set its
calculateAll() beside recalculate(). A script runs under Debian's python3,
which has LibreOffice's UNO bridge, after PRELUDE: it calls open_office()
for the desktop and the property that loads a document without a window,
and close_office(desktop) when done."""
import os
import shutil
import subprocess
import tempfile

PRELUDE = r"""
import os, subprocess, sys, time, uno
from com.sun.star.beans import PropertyValue

_pipe = "morvane_bench_%d" % os.getpid()
_office = None


def open_office():
    global _office
    _office = subprocess.Popen(["soffice", "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
                                "-env:UserInstallation=file://" + os.environ["MORVANE_LO_PROFILE"],
                                "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % _pipe],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(1200):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % _pipe)
            break
        except Exception:
            time.sleep(0.05)
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    hidden = PropertyValue()
    hidden.Name, hidden.Value = "Hidden", True
    return desktop, hidden


def close_office(desktop):
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        _office.wait(timeout=30)
    except subprocess.TimeoutExpired:
        _office.kill()
"""


def ready():
    """Whether soffice and Debian's python3 with the UNO bridge are here."""
    if not shutil.which("soffice") or not os.access("/usr/bin/python3", os.X_OK):
        return False
    return subprocess.run(["/usr/bin/python3", "-c", "import uno"], capture_output=True).returncode == 0


def run(script, *args, timeout=900):
    """Runs PRELUDE and `script` with `args` in a fresh office profile."""
    with tempfile.TemporaryDirectory(prefix="morvane-lo-") as profile:
        env = dict(os.environ, MORVANE_LO_PROFILE=profile)
        return subprocess.run(["/usr/bin/python3", "-c", PRELUDE + script, *map(str, args)],
                              capture_output=True, text=True, timeout=timeout, env=env)
