"""Helpers of the agent link tests: a gate on a free loopback port with four agent sockets, and
the reading of an observation message into its values."""
import errno
import os
import select
import socket
import subprocess
import sys
import threading
import time

from skyrook.utils.AgentGate import AgentGate

HERE = os.path.dirname(os.path.abspath(__file__))
# Taken when the tests are collected, before any test moves to its temporary working folder.
CHILD_ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(
    [os.path.abspath(os.path.join(os.environ.get("SKYROOK_BUILD", os.path.join(HERE, "..", "..", "build")),
                                  "python")), HERE]))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def connect(port, deadline=5.0, server=None):
    """An agent socket connected to the gate's port (retried while the gate is not listening,
    and while the process `server`, when given, runs)."""
    end = time.monotonic() + deadline
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except ConnectionRefusedError:
            if time.monotonic() > end or (server is not None and server.poll() is not None):
                raise
            time.sleep(0.01)


def see_the_end(socks, seconds=2.0):
    """Whether the server's end of every socket of `socks` has gone (the end of the stream, or a
    reset), all of them waited for at once, within `seconds`: the server closes them before it
    reports, so the ends are there at once."""
    end = time.monotonic() + seconds
    pending = list(socks)
    while pending:
        left = end - time.monotonic()
        ready = select.select(pending, [], [], left)[0] if left > 0 else []
        if not ready:
            return False
        for s in ready:
            try:
                if s.recv(1) != b"":
                    return False
            except ConnectionResetError:
                pass
            pending.remove(s)
    return True


_children = []  # the link_serve processes started, until stop_children()


def link_serve(mode):
    """link_serve.py `mode` in a process of its own, working in the current folder: the process
    and the port it serves."""
    p = subprocess.Popen([sys.executable, os.path.join(HERE, "link_serve.py"), mode], env=CHILD_ENV,
                         cwd=os.getcwd(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    _children.append(p)
    port = int(p.stdout.readline().split()[1])
    return p, port


def stop_children():
    """Kills every link_serve process started so far that still runs (its test failed or timed
    out waiting for it), and reaps it: no child outlives its test."""
    while _children:
        p = _children.pop()
        if p.poll() is None:
            p.kill()
            p.communicate()


class Link:
    """An AgentGate built on a thread at a free port (or at `port`), with its four agents (slot
    order).

    `before_others(sock)` runs on the first agent's socket before the other three connect."""

    def __init__(self, before_others=None, port=None):
        for _ in range(5):
            self.port = port or free_port()
            box = {}

            def serve():
                try:
                    box["gate"] = AgentGate(self.port)
                except BaseException as e:  # noqa: BLE001 - handed to the test thread
                    box["error"] = e

            t = threading.Thread(target=serve, daemon=True)
            t.start()
            try:
                first = connect(self.port)
            except ConnectionRefusedError:
                t.join(5)
                err = box.get("error")
                if isinstance(err, OSError) and err.errno == errno.EADDRINUSE and not port:
                    continue  # the free port went to someone else meanwhile
                if err is not None:
                    raise err
                raise
            if before_others:
                before_others(first)
            self.agents = [first] + [connect(self.port) for _ in range(3)]
            t.join(10)
            assert not t.is_alive(), "the gate did not return after four connections"
            if "error" in box:
                raise box["error"]
            self.gate = box["gate"]
            return
        raise RuntimeError("no free port")

    def close(self):
        for a in self.agents:
            a.close()

    def send_all(self, text):
        for a in self.agents:
            a.sendall(text.encode() if isinstance(text, str) else text)


def recv_message(sock, settle=0.05):
    """One observation message: what arrives until the connection stays quiet for `settle` s."""
    sock.settimeout(5)
    data = sock.recv(65536)
    sock.settimeout(settle)
    try:
        while True:
            more = sock.recv(65536)
            if not more:
                break
            data += more
    except socket.timeout:
        pass
    sock.settimeout(5)
    return data.decode("utf-8")


def values_of(message):
    """The values of a message: comma-separated, a warning list ("[1.5, -2.0]") kept whole."""
    out, cur, depth = [], "", 0
    for part in message.split(","):
        cur = cur + "," + part if depth else part
        depth = cur.count("[") - cur.count("]")
        if not depth:
            out.append(cur)
    return out
