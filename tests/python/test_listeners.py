"""The two listeners, the agent link's (AgentGate) and the live view's (TcpRender), on a port
that was just in use: after a served run whose process ended with its peers still connected
(the closed connections wait in TIME_WAIT), and after a set-up given up by Ctrl-C or by an
error while it waits for its peers (what it had accepted is closed at once, and a retry in the
same process binds the port again). Each case ends with a listener on the same port that
serves."""
import _thread
import signal
import socket
import sys
import threading

import pytest

from linkkit import (Link, connect, free_port, link_serve, recv_message, see_the_end, stop_children,
                     values_of)
from skyrook.combat_arena import CombatEnv
from skyrook.ScenarioCfg import InitialData
from skyrook.utils.AgentGate import AgentGate
from skyrook.utils.viewlink import TcpRender

pytestmark = pytest.mark.timeout(60)
HEAD_BYTES = 358


@pytest.fixture(autouse=True)
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the children's and the environments' record folders go here
    return tmp_path


def gate_serves_again(port):
    """A gate on `port` at once: four agents connect and each gets its observation."""
    lk = Link(port=port)
    try:
        lk.gate.send_data(CombatEnv())
        assert [len(values_of(recv_message(a))) for a in lk.agents] == [106] * 4
    finally:
        lk.close()


def streamer_on(port):
    data = InitialData()
    data.tcp_use = True
    return TcpRender(port, data)


def view_serves_again(port, r=None):
    """A streamer on `port` (a new one, or `r` again) at once: a viewer gets the head."""
    r = r or streamer_on(port)
    box = {}
    t = threading.Thread(target=lambda: box.setdefault("error", _catch(r._initial_tcp)), daemon=True)
    t.start()
    viewer = connect(port)
    try:
        viewer.settimeout(5)
        got = b""
        while len(got) < HEAD_BYTES:
            more = viewer.recv(HEAD_BYTES - len(got))
            assert more, "the stream ended before the head"
            got += more
        t.join(5)
        assert box["error"] is None
        assert got.startswith(b"XtraLib.Stream.0\n")
        r.close()
    finally:
        viewer.close()


def wait_for_line(p, text):
    """Reads the child's output up to the line `text` (False at the end of its output)."""
    for line in p.stdout:
        if line.rstrip("\n") == text:
            return True
    return False


def _catch(fn):
    try:
        fn()
    except BaseException as e:  # noqa: BLE001 - handed to the test thread
        return e
    return None


# ---------------------------------------------------------------------------------------------
# The cases

def agent_link_after_its_process_ended():
    p, port = link_serve("exit")
    agents = [connect(port) for _ in range(4)]
    try:
        assert [len(values_of(recv_message(a))) for a in agents] == [106] * 4
        out, err = p.communicate(timeout=30)
        assert p.returncode == 0 and out.split("\n")[-2:] == ["served", ""], err
        assert see_the_end(agents)
    finally:
        for a in agents:
            a.close()  # the server's ends now wait in TIME_WAIT
    gate_serves_again(port)


def live_view_after_its_process_ended():
    p, port = link_serve("view")
    viewer = connect(port)
    try:
        viewer.settimeout(5)
        got = b""
        while len(got) < HEAD_BYTES:
            more = viewer.recv(4096)
            assert more
            got += more
        out, err = p.communicate(timeout=30)
        assert p.returncode == 0 and out.split("\n")[-2:] == ["served", ""], err
        assert see_the_end([viewer])
    finally:
        viewer.close()
    view_serves_again(port)


def agent_link_after_ctrl_c_in_its_process():
    p, port = link_serve("retry")
    first = [connect(port, server=p) for _ in range(2)]
    try:
        assert wait_for_line(p, "KeyboardInterrupt in AgentGate()")
        # The process lives on, waiting for the word to retry: the ends are closed by the gate.
        assert see_the_end(first)
    finally:
        for a in first:
            a.close()
    p.stdin.write("again\n")
    p.stdin.flush()
    agents = []
    try:
        for _ in range(4):  # a child that cannot serve the port again ends: so does the wait
            agents.append(connect(port, server=p))
    except ConnectionRefusedError:
        pass
    try:
        out, err = p.communicate(timeout=30)
    finally:
        for a in agents:
            a.close()
    assert p.returncode == 0 and out.split("\n")[-2:] == ["served again", ""], err


def main_thread_signal(after, handler):
    """SIGINT to the main thread after `after` s, handled by `handler` (restored by the caller)."""
    previous = signal.signal(signal.SIGINT, handler)
    timer = threading.Timer(after, signal.pthread_kill, (threading.main_thread().ident, signal.SIGINT))
    timer.start()
    return previous, timer


def agent_link_after_an_error_while_it_waits():
    port = free_port()
    first = []
    joiner = threading.Thread(target=lambda: first.extend(connect(port) for _ in range(2)), daemon=True)

    def fail(signum, frame):
        raise RuntimeError("given up")

    previous, timer = main_thread_signal(0.5, fail)
    try:
        joiner.start()
        with pytest.raises(RuntimeError, match="given up"):
            AgentGate(port)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    joiner.join(5)
    try:
        assert len(first) == 2 and see_the_end(first)
    finally:
        for a in first:
            a.close()
    gate_serves_again(port)


def live_view_after_ctrl_c_while_it_waits():
    port = free_port()
    r = streamer_on(port)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        r._initial_tcp()
    assert not hasattr(r, "server_socket")  # closed: the port is free
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
    view_serves_again(port, r)


def live_view_after_a_viewer_that_came_and_an_error():
    port = free_port()
    r = streamer_on(port)
    box = {}

    def accept():
        box["error"] = _catch(r._initial_tcp)

    # The viewer is accepted, then the console fails: the accepted connection goes too.
    real = sys.stdout

    class Failing:
        def write(self, text):
            if "-----2----" in text:
                raise OSError("the console is gone")
            return real.write(text)

        def flush(self):
            real.flush()

    sys.stdout = Failing()
    try:
        t = threading.Thread(target=accept, daemon=True)
        t.start()
        viewer = connect(port)
        t.join(5)
    finally:
        sys.stdout = real
    try:
        assert isinstance(box["error"], OSError) and "console" in str(box["error"])
        assert see_the_end([viewer])
        assert not hasattr(r, "new_client_socket") and not hasattr(r, "server_socket")
    finally:
        viewer.close()
    view_serves_again(port, r)


CASES = [
    ("agent link, after its process ended with the agents connected", agent_link_after_its_process_ended),
    ("live view, after its process ended with the viewer connected", live_view_after_its_process_ended),
    ("agent link, after Ctrl-C in the wait for agents, same process", agent_link_after_ctrl_c_in_its_process),
    ("agent link, after an error in the wait for agents, same process", agent_link_after_an_error_while_it_waits),
    ("live view, after Ctrl-C in the wait for a viewer, same object", live_view_after_ctrl_c_while_it_waits),
    ("live view, after an error once a viewer came, same object", live_view_after_a_viewer_that_came_and_an_error),
]


@pytest.mark.parametrize("case", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_a_listener_binds_its_port_again_at_once(case, ctrl_c):
    try:
        case()
    finally:
        stop_children()  # a case that failed or timed out leaves no process behind
