"""skyrook.utils.viewlink: the live view from a run script, over real loopback sockets.

The streamer's _initial_tcp runs on a thread at an ephemeral port; a plain socket client plays
the viewer. The tests at the end stream a whole CombatEnv.
"""
import _thread
import os
import socket
import subprocess
import sys
import threading
import time

import pytest

from skyrook import combat_arena
from skyrook.ScenarioCfg import InitialData
from skyrook.utils.viewlink import TcpRender

HEAD = (b"XtraLib.Stream.0\nTacview.RealTimeTelemetry.0\nHost username\n\x00"
        b"FileType=text/acmi/tacview\nFileVersion=2.2\n"
        b"0, ReferenceTime = 2021-03-01T05:27:00Z\n0, RecordingTime = 2021-03-09T16:17:49Z\n"
        b"0, Title = test simple aircraft\n0, DataRecorder = DCS2ACMI 1.6.0\n"
        b"0, DataSource = DCS 1.5.6.1938\n0, Author = AuthorName\n"
        b"0, ReferenceLongitude = 125 \n0, ReferenceLatitude = 20 \n")
END = dict(blue_win=0, red_win=0, blue_score=7, blue_fighters=0, blue_time=12.5,
           blue_left_bloods=0, blue_left_missile=0, red_score=0, red_fighters=0, red_time=0,
           red_left_bloods=0, red_left_missile=0)

pytestmark = pytest.mark.timeout(60)


@pytest.fixture(autouse=True)
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the environment's record directory goes here
    return tmp_path


def make_env(**switches):
    """An environment whose fighters hold fixed flight values (the frames read them as set)."""
    env = combat_arena.CombatEnv()
    data = env.initial_data
    for k, v in switches.items():
        setattr(data, k, v)
    for i, f in enumerate(env.world.fighters):
        fc = f.fc_data
        fc.fLongitude, fc.fLatitude, fc.fAltitude = 160.1 + 0.1 * i, 0.0, 10000.0
        fc.fRollAngle = fc.fPitchAngle = fc.fYawAngle = 0.0
        fc.fMachNumber = fc.fPitchRate = fc.fIndicatedAirSpeed = 0.0
        fc.fAttackAngle = fc.fSideslipAngle = 0.0
        fc.fNormalLoad = 1.0
    return env, data


def recv_for(conn, quiet=0.2, limit=1 << 22):
    """What arrives until `quiet` seconds pass without data, or the stream ends."""
    conn.settimeout(quiet)
    got = b""
    try:
        while len(got) < limit:
            b = conn.recv(min(65536, limit - len(got)))
            if not b:
                break
            got += b
    except socket.timeout:
        pass
    return got


def recv_exact(conn, n):
    return recv_for(conn, quiet=2.0, limit=n)


class Streaming:
    """A streamer whose _initial_tcp runs on a thread, and one connected viewer."""

    def __init__(self, data, **kw):
        self.r = TcpRender(0, data, **kw)
        self.error = None
        self.t = threading.Thread(target=self._run, daemon=True)
        self.t.start()
        deadline = time.monotonic() + 5
        while True:
            try:
                self.port = self.r.server_socket.getsockname()[1]
                break
            except AttributeError:
                assert time.monotonic() < deadline, "the streamer does not listen"
                time.sleep(0.005)
        self.viewer = socket.create_connection(("127.0.0.1", self.port))
        self.t.join(5)
        assert not self.t.is_alive() and self.error is None, self.error

    def _run(self):
        try:
            self.r._initial_tcp()
        except BaseException as e:  # reported by the constructor
            self.error = e


@pytest.fixture
def acmi():
    env, data = make_env(tcp_use=True)
    s = Streaming(data)
    yield env, s
    s.viewer.close()


def test_construction_stores_and_opens_nothing():
    _, data = make_env(tcp_use=True)
    r = TcpRender(5, data)
    assert (r.port, r.initial_data, r.tcp_use, r.host) == (5, data, True, "127.0.0.1")
    for name in ("server_socket", "new_client_socket", "head"):
        with pytest.raises(AttributeError, match=name):
            getattr(r, name)
    with pytest.raises(TypeError):
        TcpRender(5, None)
    with pytest.raises(TypeError):
        TcpRender("5", data)
    with pytest.raises(TypeError):
        TcpRender(5, data, "0.0.0.0")  # host is a keyword


def test_viewer_gets_head_frames_and_end_line(capfd, acmi):
    env, s = acmi
    out = capfd.readouterr().out.splitlines()
    peer = s.viewer.getsockname()
    assert out == ["-----1----", "-----2----", "('127.0.0.1', %d)" % peer[1]]
    assert s.r.new_client_socket.getpeername() == peer
    assert recv_exact(s.viewer, 358) == HEAD and HEAD[59] == 0 and len(HEAD) == 358
    assert recv_for(s.viewer, 0.05) == b""
    assert s.r.head.encode() == HEAD
    s.viewer.sendall(b"XtraLib.Stream.0\nTacview.RealTimeTelemetry.0\nviewer\n\x00")
    frames = []
    for tick in (10, 20, 70):
        env.time_count = tick
        s.r.send_data_render(env)
    text = recv_for(s.viewer).decode("ascii")
    lines = text.split("\n")
    assert lines[-1] == ""
    assert [l for l in lines if l.startswith("#")] == ["#0.1", "#0.2", "#0.7000000000000001"]
    assert len(lines) - 1 == 3 * 5  # time line and four aircraft per frame
    assert lines[1] == (
        "1,T=160.1|0.0|10000.000|0.000|0.000|0.000, Type=Air+FixedWing,Coalition=Allies,"
        "Color=Blue,Name=F-16,Name=F-16,Mach=0.000,ShortName=F-16  0  3.00   PitchRate=0.0   "
        "load=1.0,RadarMode=1,RadarRange=40000,RadarHorizontalBeamwidth=60,"
        "RadarVerticalBeamwidth=60")
    assert "Color=Orange" in lines[4]
    s.r.send_end_data(dict(END, blue_win=1))
    s.r.close()
    s.r.close()
    end = recv_for(s.viewer, 2.0)
    assert end == (b"End,Winner=0,Blue_Score=7,Blue_Fighters=0,Blue_Time=12.5,Blue_Bloods=0,"
                   b"Blue_Missiles=0,Red_Score=0,Red_Fighters=0,Red_Time=0,Red_Bloods=0,"
                   b"Red_Missiles=0")
    assert s.r.new_client_socket.fileno() == -1 and s.r.server_socket.fileno() == -1
    with pytest.raises(OSError):
        s.r.send_data_render(env)


def test_without_tcp_use_nothing_happens(capfd):
    env, data = make_env()
    r = TcpRender(0, data)
    r._initial_tcp()
    assert capfd.readouterr().out == ""
    for name in ("server_socket", "new_client_socket", "head"):
        assert not hasattr(r, name)
    with pytest.raises(AttributeError, match="new_client_socket"):
        r.send_data_render(env)
    with pytest.raises(AttributeError, match="new_client_socket"):
        r.send_end_data(END)
    with pytest.raises(AttributeError, match="new_client_socket"):
        r.close()


def test_port_stays_free_without_tcp_use():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    _, data = make_env()
    TcpRender(port, data)._initial_tcp()
    again = socket.socket()
    again.bind(("127.0.0.1", port))  # not taken
    again.close()


def test_zuv_mode_withholds_the_head():
    env, data = make_env(tcp_use=True, log_ZUV=True)
    s = Streaming(data)
    assert s.r.head.encode() == HEAD
    env.time_count = 10
    s.r.send_data_ZUV(env)
    got = recv_for(s.viewer).decode("ascii")
    assert got.startswith("#0.1\n1,T=160.1|0.0|10000.000|0.000|0.000|0.000, Type=Air+FixedWing,")
    assert ",State=1,Mach=0.000,IAS=0.000" in got and got.count("\n") == 5
    s.r.close()


def test_a_second_viewer_is_never_accepted(acmi):
    env, s = acmi
    recv_exact(s.viewer, 358)
    second = socket.create_connection(("127.0.0.1", s.port), timeout=2)
    env.time_count = 10
    s.r.send_data_render(env)
    assert recv_for(s.viewer).startswith(b"#0.1\n")
    assert recv_for(second) == b""
    second.close()
    s.r.close()


def test_a_viewer_that_drops_gives_an_oserror_and_the_process_lives(acmi):
    env, s = acmi
    s.viewer.close()
    with pytest.raises((BrokenPipeError, ConnectionResetError)):
        for step in range(1, 500):
            env.time_count = 10 * step
            s.r.send_data_render(env)
            time.sleep(0.001)
    with pytest.raises((BrokenPipeError, ConnectionResetError)):
        s.r.send_end_data(END)
    s.r.close()


def test_ctrl_c_interrupts_an_accept_without_a_viewer(ctrl_c):
    _, data = make_env(tcp_use=True)
    r = TcpRender(0, data)
    timer = threading.Timer(0.2, _thread.interrupt_main)
    timer.start()
    t0 = time.monotonic()
    with pytest.raises(KeyboardInterrupt):
        r._initial_tcp()
    assert time.monotonic() - t0 < 5
    # The listener is closed on the way out: nothing of the call is left.
    assert not hasattr(r, "server_socket") and not hasattr(r, "new_client_socket")
    with pytest.raises(AttributeError, match="new_client_socket"):
        r.close()


def test_ctrl_c_interrupts_a_send_the_viewer_does_not_take(acmi, ctrl_c):
    env, s = acmi
    # The viewer never reads: frames fill the buffers until the send waits.
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        for step in range(1, 10 ** 7):
            env.time_count = step
            s.r.send_data_render(env)
    timer.join()
    s.r.close()


def test_bind_failure_is_an_oserror_before_any_output(capfd):
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    _, data = make_env(tcp_use=True)
    r = TcpRender(taken.getsockname()[1], data)
    with pytest.raises(OSError) as e:
        r._initial_tcp()
    assert e.value.errno == 98 or "in use" in str(e.value)
    assert capfd.readouterr().out == ""
    assert not hasattr(r, "server_socket")
    taken.close()
    r.port = 70000
    with pytest.raises(ValueError):
        r._initial_tcp()


def test_host_keyword_binds_every_interface():
    _, data = make_env(tcp_use=True)
    s = Streaming(data, host="")
    assert s.r.server_socket.getsockname()[0] == "0.0.0.0"
    s.r.close()
    d = Streaming(data)
    assert d.r.server_socket.getsockname()[0] == "127.0.0.1"
    d.r.close()


def test_interpreter_exit_closes_the_stream_in_order(tmp_path):
    # The run script ends without close(), its viewer's handshake unread: the end line still
    # arrives whole and the stream ends with an orderly close, not a reset.
    code = (
        "import sys, threading, time\n"
        "from skyrook.ScenarioCfg import InitialData\n"
        "from skyrook.utils.viewlink import TcpRender\n"
        "d = InitialData(); d.tcp_use = True\n"
        "r = TcpRender(0, d)\n"
        "t = threading.Thread(target=r._initial_tcp); t.start()\n"
        "while not hasattr(r, 'server_socket'): time.sleep(0.005)\n"
        "sys.stderr.write('%d\\n' % r.server_socket.getsockname()[1]); sys.stderr.flush()\n"
        "t.join(); time.sleep(0.3)\n"
        "r.send_end_data(dict(blue_win=1, blue_score=1, blue_fighters=2, blue_time=3.5,\n"
        "    blue_left_bloods=4, blue_left_missile=5, red_score=6, red_fighters=7, red_time=8,\n"
        "    red_left_bloods=9, red_left_missile=10))\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    p = subprocess.Popen([sys.executable, "-c", code], env=env, cwd=tmp_path,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        port = int(p.stderr.readline())
        viewer = socket.create_connection(("127.0.0.1", port), timeout=5)
        viewer.sendall(b"XtraLib.Stream.0\nTacview.RealTimeTelemetry.0\nviewer\n\x00")
        got = b""
        while True:
            b = viewer.recv(65536)  # a reset would raise ConnectionResetError here
            if not b:
                break
            got += b
        viewer.close()
    finally:
        assert p.wait(10) == 0
    assert got == HEAD + (b"End,Winner=0,Blue_Score=1,Blue_Fighters=2,Blue_Time=3.5,Blue_Bloods=4,"
                          b"Blue_Missiles=5,Red_Score=6,Red_Fighters=7,Red_Time=8,Red_Bloods=9,"
                          b"Red_Missiles=10")


class Flag:
    """Counts as 1 by its own __eq__ only."""

    def __eq__(self, other):
        return other == 1

    def __str__(self):
        return "flag"


@pytest.mark.parametrize("name,changes,expected", [
    ("the full example", {}, b"End,Winner=2,Blue_Score=7,Blue_Fighters=0,Blue_Time=12.5,"
     b"Blue_Bloods=0,Blue_Missiles=0,Red_Score=0,Red_Fighters=0,Red_Time=0,Red_Bloods=0,"
     b"Red_Missiles=0"),
    ("blue wins", {"blue_win": 1}, b"End,Winner=0,"),
    ("red wins", {"red_win": 1}, b"End,Winner=1,"),
    ("both flags: blue first", {"blue_win": 1, "red_win": 1}, b"End,Winner=0,"),
    ("1.0 counts as 1", {"blue_win": 1.0}, b"End,Winner=0,"),
    ("True counts as 1", {"red_win": True}, b"End,Winner=1,"),
    ("an object equal to 1", {"red_win": Flag()}, b"End,Winner=1,"),
    ("a real 5.0 and an integer 5", {"blue_score": 5.0, "red_score": 5},
     b",Blue_Score=5.0,|,Red_Score=5,"),
    ("flags and other objects as str writes them", {"blue_fighters": True, "red_time": None,
                                                     "red_left_missile": Flag()},
     b",Blue_Fighters=True,|,Red_Time=None,|,Red_Missiles=flag"),
    ("a large real", {"blue_time": 1.5e16}, b",Blue_Time=1.5e+16,"),
])
def test_end_line(acmi, name, changes, expected):
    env, s = acmi
    recv_exact(s.viewer, 358)
    s.r.send_end_data(dict(END, **changes))
    got = recv_for(s.viewer)
    assert not got.endswith(b"\n"), name
    for piece in expected.split(b"|"):
        assert piece in got, (name, got)
    if name == "the full example":
        assert got == expected


def test_end_line_without_red_win_when_blue_wins(acmi):
    env, s = acmi
    recv_exact(s.viewer, 358)
    data = dict(END, blue_win=1)
    del data["red_win"]
    s.r.send_end_data(data)
    assert recv_for(s.viewer).startswith(b"End,Winner=0,Blue_Score=7")


@pytest.mark.parametrize("bad,error", [
    ({k: v for k, v in END.items() if k != "red_left_missile"}, KeyError),
    ({k: v for k, v in END.items() if k != "red_win"}, KeyError),
    ([1, 2, 3], TypeError),
    (None, TypeError),
])
def test_bad_end_mapping_raises_and_sends_nothing(acmi, bad, error):
    env, s = acmi
    recv_exact(s.viewer, 358)
    with pytest.raises(error):
        s.r.send_end_data(bad)
    assert recv_for(s.viewer, 0.1) == b""


def test_bad_environment_is_a_python_error(acmi):
    env, s = acmi
    recv_exact(s.viewer, 358)
    with pytest.raises(TypeError):
        s.r.send_data_render(object())
    with pytest.raises(TypeError):
        s.r.send_data_ZUV(None)
    assert recv_for(s.viewer, 0.1) == b""


# ---- A whole environment: reset() and update() ----

@pytest.mark.parametrize("zuv", [False, True])
def test_streaming_a_whole_environment(tmp_path, monkeypatch, zuv):
    monkeypatch.chdir(tmp_path)
    env = combat_arena.CombatEnv()
    env.initial_data.tcp_use = True
    env.initial_data.log_ZUV = zuv
    s = Streaming(env.initial_data)
    env.view_link = s.r
    if not zuv:
        assert recv_exact(s.viewer, 358) == HEAD
    env.reset()
    for _ in range(3):
        env.update([[0, 1, 0, 0, 0, 0, 0, 0, 0]] * 4)
    text = recv_for(s.viewer).decode("ascii")
    times = [l for l in text.split("\n") if l.startswith("#")]
    assert times == ["#0.1", "#0.2", "#0.3", "#0.4"]  # tick 0 is never streamed
    assert text.startswith("#0.1\n1,T=")
    env.initial_data.tcp_use = False
    s.r.close()


def test_an_unconnected_streamer_in_view_link_is_refused_by_the_step():
    env = combat_arena.CombatEnv()
    env.initial_data.tcp_use = True
    env.view_link = TcpRender(0, env.initial_data)
    with pytest.raises(RuntimeError, match="no connected streamer"):
        env.update([[0, 1, 0, 0, 0, 0, 0, 0, 0]] * 4)


def test_a_viewer_that_drops_fails_update_and_the_environment_lives():
    env = combat_arena.CombatEnv()
    env.initial_data.tcp_use = True
    s = Streaming(env.initial_data)
    env.view_link = s.r
    env.reset()
    s.viewer.close()
    with pytest.raises((BrokenPipeError, ConnectionResetError)):
        for _ in range(500):
            env.update([[0, 1, 0, 0, 0, 0, 0, 0, 0]] * 4)
            time.sleep(0.001)
    env.initial_data.tcp_use = False
    assert env.update([[0, 1, 0, 0, 0, 0, 0, 0, 0]] * 4)[0] in (-1, 0, 1, 2, 3, 4)
    s.r.close()
