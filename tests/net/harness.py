"""What the link's tests set up alike: a folder of their own, Wine's prefix
in it, korvo-server started and answering, the skip when a tool is missing,
and the "ok:" lines they print."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def check(cond, what):
    if not cond:
        raise AssertionError(what)
    print("ok:", what, flush=True)


def ok(what):
    print("ok:", what, flush=True)


def need_programs(*paths):
    """Exits 77 (skipped) when a program is not there, or a .exe has no Wine."""
    for exe in paths:
        if not os.path.exists(exe) or (exe.endswith(".exe") and not shutil.which("wine")):
            print(f"SKIP: no {exe}, or no Wine for it (make test builds and installs them)")
            sys.exit(77)


def workdir(name, wine_display=True):
    """A new folder for the test; Wine's prefix in it (made by the first
    program started under Wine). Without wine_display Wine gets no X server:
    the transport's tools need none."""
    work = tempfile.mkdtemp(prefix=f"korvo-{name}-")
    os.environ.update(WINEDEBUG="-all")
    if wine_display:
        os.environ.setdefault("WINEPREFIX", os.path.join(work, "wine"))
    else:
        os.environ.update(WINEPREFIX=os.path.join(work, "wine"), HOME=work)
        os.environ.pop("DISPLAY", None)
    return work


def cleanup(work, procs=()):
    """The test's programs killed, this prefix's own Wine server ended (and
    nothing else), the folder removed."""
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    if os.path.isdir(os.environ.get("WINEPREFIX", "")) and shutil.which("wineserver"):
        subprocess.run(["wineserver", "-k"], check=False, stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)


def show_stderr(work, sides):
    """The last of each program's standard error (work/SIDE/stderr), for a failure's log."""
    for side in sides:
        path = os.path.join(work, side, "stderr")
        if os.path.exists(path):
            print(f"--- {side} stderr ---\n" + open(path, errors="replace").read()[-1500:])


def free_port(address="127.0.0.1"):
    s = socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET)
    s.bind((address, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_server(server, address="127.0.0.1", port=None, prefix=(), args=(), log=None):
    """korvo-server on address (in the namespace that prefix enters), once it
    answers: (Popen, port)."""
    port = port or free_port()
    p = subprocess.Popen([*prefix, server, "--address", address, "--port", str(port), *args],
                         stderr=log or subprocess.DEVNULL)
    probe = [*prefix, sys.executable, "-c",
             "import socket,sys; socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=1).close()",
             address, str(port)]
    for _ in range(100):
        if not prefix:
            try:
                socket.create_connection((address, port), timeout=1).close()
                return p, port
            except OSError:
                pass
        elif subprocess.run(probe, stderr=subprocess.DEVNULL).returncode == 0:
            return p, port
        if p.poll() is not None:
            break
        time.sleep(0.1)
    p.kill()
    raise AssertionError(f"korvo-server does not answer at {address} port {port}")


def relay_url(address, port):
    return f"ws://[{address}]:{port}/relay" if ":" in address else f"ws://{address}:{port}/relay"
