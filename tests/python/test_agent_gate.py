"""The agent link over real loopback TCP: four Python socket agents against an AgentGate built on
a thread at a free port. Start-up and console texts, the observation message, the command
parser (a table, and a differential run against int()/float()), the text forms against repr and
round, and a failure table of bad or absent agents: each gets a clear error in the run script
that names the agent's slot (and the item of a field that does not read), never a crash or a
hang, and nothing queued is lost. Every test has a bound of its own and runs in a temporary
working folder (an environment makes its record folder there)."""
import errno
import gc
import math
import os
import queue
import random
import socket
import struct
import threading
import time

import pytest

from linkkit import Link, connect, link_serve, recv_message, stop_children, values_of
from skyrook import ScenarioCfg
from skyrook.basic.BattleSpace import World
from skyrook.basic.MsgCodec import FighterData
from skyrook.combat_arena import CombatEnv
from skyrook.utils import AgentGate as gate_module
from skyrook.utils.AgentGate import AgentGate, ServerReadThread, TCPThread

HERE = os.path.dirname(os.path.abspath(__file__))
FULL_ENV = hasattr(CombatEnv, "update") and hasattr(CombatEnv, "reset")
needs_update = pytest.mark.skipif(not FULL_ENV, reason="CombatEnv.reset/update are not in this build")
GROUPS = ("self_data_dict", "radar_data_dict", "AWACS_data_dict", "alert_data_dict", "close_data_dict")
BANNER = " " + "\u2014" * 18 + " listen_start " + "\u2014" * 18 + " "
QUIET = "0,0,0,0,0,0,0,0,0,0"
SLOTS = ("Blue_0", "Blue_1", "Red_0", "Red_1")

pytestmark = pytest.mark.timeout(60)


@pytest.fixture(autouse=True)
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # an environment's record folder goes here
    return tmp_path


@pytest.fixture
def link():
    lk = Link()
    yield lk
    lk.close()


def wait_for(pred, seconds=5.0):
    end = time.monotonic() + seconds
    while not pred():
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


def take(lk, slot=0, text=QUIET):
    """One command of one agent through _client_to_server (the others are not asked)."""
    lk.agents[slot].sendall(text if isinstance(text, bytes) else text.encode())
    t = (lk.gate.Blue_0, lk.gate.Blue_1, lk.gate.Red_0, lk.gate.Red_1)[slot]
    return lk.gate._client_to_server(t)


# ---------------------------------------------------------------------------------------------
# Start-up

def test_four_agents_take_the_slots_in_order_of_connection(capsys):
    lk = Link()
    try:
        out = capsys.readouterr().out
        g = lk.gate
        peers = [a.getsockname() for a in lk.agents]
        assert out.split("\n") == (
            ["", "服务端已开始监听，正在等待客户端连接..."]
            + [f"接收到了客户端的连接，客户端的信息：('127.0.0.1', {p[1]}), 已连接的客户端数量：{k} / 4"
               for k, p in enumerate(peers, 1)]
            + [BANNER, ""])
        assert (g.client_num, g.client_num_conn) == (4, 4)
        assert g.server_socket.getsockname() == ("127.0.0.1", lk.port)
        assert isinstance(g.server_socket.fileno(), int)
        for name, peer in zip(("Blue_0", "Blue_1", "Red_0", "Red_1"), peers):
            t = getattr(g, name)
            assert isinstance(t, TCPThread) and t.address == peer
            assert t.conn.getsockname() == ("127.0.0.1", lk.port)
            assert isinstance(t.simdata, FighterData)
            assert isinstance(t.read_thread, ServerReadThread) and t.read_thread.is_alive()
        # The readers are C++ threads: no threading.Thread, and process exit does not wait for them.
        assert not issubclass(ServerReadThread, threading.Thread)
    finally:
        lk.close()


@pytest.mark.parametrize("port, error", [(70000, OverflowError), (-1, OverflowError), ("42674", TypeError)])
def test_a_bad_port_fails_before_any_text(capsys, port, error):
    with pytest.raises(error):
        AgentGate(port)
    assert capsys.readouterr().out == ""


def test_a_port_in_use_fails_before_any_text(capsys):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    try:
        with pytest.raises(OSError) as e:
            AgentGate(s.getsockname()[1], "ignored")
        assert e.value.errno == errno.EADDRINUSE
        assert capsys.readouterr().out == ""
    finally:
        s.close()


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_a_served_gate_keeps_its_listener_and_five_descriptors():
    """The listener of a served gate is never closed, dropped gate or not: the same port is
    refused in this process, and the gate holds 5 descriptors (listener and four connections)."""
    before = open_descriptors()
    lk = Link()
    try:
        assert open_descriptors() - before == 5 + 4  # and the four agents' own sockets
        port, lk.gate = lk.port, None
        gc.collect()
        with socket.socket() as probe:  # first a bind that cannot wait, as the gate binds
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            with pytest.raises(OSError) as e:
                probe.bind(("127.0.0.1", port))
            assert e.value.errno == errno.EADDRINUSE
        for _ in range(2):
            with pytest.raises(OSError) as e:
                AgentGate(port)
            assert e.value.errno == errno.EADDRINUSE
        assert open_descriptors() - before == 5 + 4
    finally:
        lk.close()
    assert open_descriptors() - before == 5


def test_a_command_sent_before_the_others_connect_is_the_first_one():
    lk = Link(before_others=lambda s: s.sendall(b"7,0,0,0,0,1,0,0,0,0"))
    try:
        for a in lk.agents[1:]:
            a.sendall(QUIET.encode())
        cmds = lk.gate.read_data()
        assert cmds[0] == [7, 0.0, 0.0, 0.0, 0.0, 1, 0, 0, 0, 0]
        assert cmds[1:] == [[0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0]] * 3
    finally:
        lk.close()


def test_a_fifth_agent_is_never_answered(link):
    fifth = connect(link.port)  # the backlog completes the connection; nobody accepts it
    try:
        fifth.sendall(QUIET.encode())
        link.gate.send_data(CombatEnv())
        for a in link.agents:
            assert len(values_of(recv_message(a))) == 106
        fifth.settimeout(0.3)
        with pytest.raises(socket.timeout):
            fifth.recv(1)
    finally:
        fifth.close()


# ---------------------------------------------------------------------------------------------
# The observation message

def test_the_first_message_of_a_fresh_environment(link):
    env = CombatEnv()
    link.gate.send_data(env)
    for num, agent in enumerate(link.agents):
        msg = recv_message(agent)
        vals = values_of(msg)
        assert len(vals) == 106 and msg.count(",") == 105
        assert msg == msg.strip() and not msg.endswith(",")
        side = "0" if num < 2 else "1"
        assert vals[:2] == [str(env.step), side]
        if FULL_ENV:
            assert msg.startswith(f"1,{side},0,20,4,0,3.0,")
        if ScenarioCfg.missiles_max_close == 4:  # within visual range: four short-range slots
            # A missile's state is the integer 0 until the world first steps it, then a real.
            rail = "0.0" if FULL_ENV else str(env.world.fighters[num].missiles_close[0].state)
            assert ",".join(vals[:46]).endswith(",".join([rail] * 4 + ["4"] * 4))
        assert ",".join(vals[83:92]) == "0,[],[],0,[],[],0,[],[]"
        # The texts are the connection record's own dictionaries, joined.
        sd = getattr(link.gate, ("Blue_0", "Blue_1", "Red_0", "Red_1")[num]).simdata
        assert msg == ",".join(v for g in GROUPS for v in getattr(sd, g).values())


def test_each_send_gives_each_agent_one_message(link):
    env = CombatEnv()
    for step in range(3):
        link.gate.send_data(env)
        for a in link.agents:
            assert len(values_of(recv_message(a))) == 106
            a.sendall(QUIET.encode())
        assert [c[:2] for c in link.gate.read_data()] == [[0, 0.0]] * 4


@needs_update
def test_the_agents_commands_drive_the_environment(link):
    env = CombatEnv()
    for _ in range(3):
        link.gate.send_data(env)
        for a in link.agents:
            recv_message(a)
            a.sendall(b"0,0.2,0.5,0.0,1.0,0,0,0,0,0")
        step_before = env.step
        env.update(link.gate.read_data())
        assert env.step == step_before + 1


@needs_update
def test_nan_inputs_leave_the_states_finite(link):
    env = CombatEnv()
    for _ in range(5):
        link.gate.send_data(env)
        for a in link.agents:
            recv_message(a)
            a.sendall(b"0,nan,-inf,inf,NaN,0,1,1,1,0")
        env.update(link.gate.read_data())
    for f in env.world.fighters:
        assert all(math.isfinite(getattr(f.fc_data, k)) for k in ("fLongitude", "fLatitude", "fAltitude"))


# ---------------------------------------------------------------------------------------------
# The command parser

PARSE_CASES = [
    ("the ten-field example", "0,0.5,-1,0,1,1,1,0,0,0", [0, 0.5, -1.0, 0.0, 1.0, 1, 1, 0, 0, 0]),
    ("twelve fields", "0,0,0,0,0,0,0,0,0,0,a b, c", [0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0, "a b", " c"]),
    ("a trailing comma", QUIET + ",", [0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0, ""]),
    ("blanks around an integer", " 1 ,0,0,0,0,0,0,0,0,0", [1, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0]),
    ("a line end", "0,0,0,0,0,0,0,0,0,1\r\n", [0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 1]),
    ("two commands merged", QUIET + QUIET, [0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0] + ["0"] * 9),
    ("real words in any case", "0,inf,-Infinity,nAn,1e3,0,0,0,0,0",
     [0, math.inf, -math.inf, math.nan, 1000.0, 0, 0, 0, 0, 0]),
    ("past 64 bits", f"{2**70},0,0,0,0,-{2**65},0,0,0,0", [2**70, 0.0, 0.0, 0.0, 0.0, -2**65, 0, 0, 0, 0]),
    ("underscores and other digits", "1_000,1_0.5,0,0,0,\u0663,0,0,0,0", [1000, 10.5, 0.0, 0.0, 0.0, 3, 0, 0, 0, 0]),
]


@pytest.mark.parametrize("name, text, want", PARSE_CASES, ids=[c[0] for c in PARSE_CASES])
def test_commands_parse_as_int_and_float_read_them(link, name, text, want):
    got = take(link, 0, text)
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert type(g) is type(w)
        assert (math.isnan(g) and math.isnan(w)) if isinstance(w, float) and math.isnan(w) else g == w


BAD_CASES = [
    ("nine fields", "0,0,0,0,0,0,0,0,0", IndexError,
     "Blue_0, item 9: list index out of range (the command has 9 fields, 10 needed)"),
    ("1.0 at item 0", "1.0,0,0,0,0,0,0,0,0,0", ValueError,
     "Blue_0, item 0: invalid literal for int() with base 10: '1.0'"),
    ("an empty real", "0,,0,0,0,0,0,0,0,0", ValueError, "Blue_0, item 1: could not convert string to float: ''"),
    ("a word", "0,0,0,0,0,fire,0,0,0,0", ValueError, "Blue_0, item 5: invalid literal for int() with base 10: 'fire'"),
    ("a bad field before too few", "0,0,x,0,0,0,0,0,0", ValueError,
     "Blue_0, item 2: could not convert string to float: 'x'"),
]


@pytest.mark.parametrize("name, text, error, message", BAD_CASES, ids=[c[0] for c in BAD_CASES])
def test_bad_commands_raise_pythons_errors_and_the_link_goes_on(link, name, text, error, message):
    with pytest.raises(error) as e:
        take(link, 0, text)
    assert str(e.value) == message
    assert take(link, 0) == [0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0]


def test_read_data_waits_for_blue_0_and_keeps_slot_order(link):
    for k, a in enumerate(link.agents[1:], 1):
        a.sendall(f"{k},0,0,0,0,0,0,0,0,0".encode())
    box = {}
    t = threading.Thread(target=lambda: box.setdefault("cmds", link.gate.read_data()))
    t.start()
    time.sleep(0.2)
    assert t.is_alive(), "read_data did not wait for Blue_0"
    link.agents[0].sendall(QUIET.encode())
    t.join(5)
    assert [c[0] for c in box["cmds"]] == [0, 1, 2, 3]


FIELD_ALPHABET = ["0", "1", "7", "9", "-", "+", ".", "e", "E", "_", " ", "\t", "\n", "\x0b", "\x1c",
                  "inf", "nan", "Infinity", "x", "\u0663", "\uff11", "\u2003", "\u00a0"]


def python_reading(conv, s):
    try:
        return ("ok", conv(s))
    except ValueError as e:
        return ("ValueError", str(e))


def same(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == "ok" and isinstance(a[1], float):
        return struct.pack("<d", a[1]) == struct.pack("<d", b[1]) or (math.isnan(a[1]) and math.isnan(b[1]))
    return a == b and type(a[1]) is type(b[1])


def test_fields_read_exactly_as_int_and_float_read_them(link):
    rng = random.Random(1724)
    fields = [f"{rng.uniform(-1e6, 1e6)!r}" for _ in range(200)] + [str(rng.getrandbits(80)) for _ in range(50)]
    fields += ["".join(rng.choice(FIELD_ALPHABET) for _ in range(rng.randint(0, 6))) for _ in range(1500)]
    mismatches = []
    for s in fields:
        for conv, text in ((int, f"{s},0,0,0,0,0,0,0,0,0"), (float, f"0,{s},0,0,0,0,0,0,0,0")):
            want = python_reading(conv, s)
            item = 0 if conv is int else 1
            try:
                got = ("ok", take(link, 0, text)[item])
            except ValueError as e:
                where = f"Blue_0, item {item}: "  # then Python's own message
                got = ("ValueError", str(e)[len(where):] if str(e).startswith(where) else str(e))
            if not same(got, want):
                mismatches.append((s, conv.__name__, got, want))
    assert mismatches == []


# ---------------------------------------------------------------------------------------------
# Text forms and the builders

def random_double(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
    if kind == 1:
        return rng.randint(-10**7, 10**7) / 1000 + rng.choice((0.0, 0.0005, -0.0005))  # ties
    if kind == 2:
        return rng.uniform(-1, 1) * 10 ** rng.randint(-8, 18)
    return rng.choice((0.0, -0.0, 1e-4, 9.999e-5, 1e16, 0.0004999, -0.0004, 2.675, 1.0005))


def round3(v):
    return repr(round(v, 3)) if isinstance(v, float) else str(v)


def plain(v):
    return repr(v) if isinstance(v, float) else str(v)


def test_own_state_texts_match_repr_and_round_on_random_doubles():
    rng = random.Random(9104)
    env = CombatEnv()
    fc = env.world.fighters[0].fc_data
    sd = FighterData()
    keys = None
    bad = []
    for _ in range(300):
        for name in ("fLongitude", "fLatitude", "fAltitude", "fRollAngle", "fThrust", "fMachNumber",
                     "fNorthVelocity", "fNumberofFuel"):
            setattr(fc, name, random_double(rng))
        AgentGate._self_data(None, simdata=sd, env=env, num=0)
        ref = FighterData()
        ref.solve_data(env, 0)
        keys = list(ref.self_data_dict)
        for k in keys:
            v = ref.self_data_dict[k]
            want = plain(v) if k in ("Longitude", "Latitude") else round3(v)
            if sd.self_data_dict[k] != want:
                bad.append((k, v, sd.self_data_dict[k], want))
    assert list(sd.self_data_dict) == keys and len(keys) == 46
    assert bad == []


def scatter(env, rng):
    """Puts the four fighters close together in random attitudes, with AWACS pictures and
    warnings on their radars."""
    for i, f in enumerate(env.world.fighters):
        fc = f.fc_data
        fc.fLongitude = 160.123456 + rng.uniform(-0.03, 0.03)
        fc.fLatitude = 24.8976763 + rng.uniform(-0.03, 0.03)
        fc.fAltitude = rng.uniform(3000, 9000)
        fc.fYawAngle, fc.fPitchAngle, fc.fRollAngle = rng.uniform(-180, 180), rng.uniform(-30, 30), rng.uniform(-60, 60)
        fc.fNorthVelocity = rng.uniform(-300, 300)
        r = f.radar
        others = [j for j in range(4) if j != i and rng.random() < 0.7]
        r.AWACS_index = others
        r.AWACS_LLA = [[rng.uniform(159, 161), rng.uniform(24, 26), rng.uniform(0, 1e4)] for _ in others]
        n = rng.randrange(3)
        r.alert_radar = n
        r.alert_radar_pitch = [rng.uniform(-90, 90) for _ in range(n)]
        r.alert_radar_yaw = [rng.choice((-0.0001, rng.uniform(-180, 180))) for _ in range(n)]


def test_the_builders_text_fighter_datas_own_values():
    """Same keys, same order, same tests as FighterData's builders; only the text pass differs."""
    rng = random.Random(9105)
    env = CombatEnv()
    bad = []
    for _ in range(40):
        scatter(env, rng)
        for num in range(4):
            sd = FighterData()
            AgentGate._server_to_client(None, sd, env, num)
            ref = FighterData()
            ref.solve_data(env, num)
            for g in GROUPS:
                got, want = getattr(sd, g), getattr(ref, g)
                assert list(got) == list(want), g
                for k, v in want.items():
                    if g == "alert_data_dict":
                        t = "[" + ", ".join(repr(round(x, 3)) for x in v) + "]" if isinstance(v, list) else str(v)
                    elif (g == "self_data_dict" and k in ("Longitude", "Latitude")) or (
                            g == "AWACS_data_dict" and ("Longitude" in k or "Latitude" in k)):
                        t = plain(v)
                    else:
                        t = round3(v)
                    if got[k] != t:
                        bad.append((num, g, k, v, got[k], t))
    assert bad == []


def engagement(env, rng):
    """Every output of the four flight models and every sensor list set from `rng`, the
    fighters a few kilometres apart: each group gets values on both of its branches (contacts in
    and out of the radar beam and visual range, AWACS entries listed or not, warning lists of 0
    to 2 items). Nothing is stepped, so the messages depend on the link alone."""
    for i, f in enumerate(env.world.fighters):
        fc = f.fc_data
        for name in dir(fc):
            if name[:1] in "fd" and name[1:2].isupper():
                setattr(fc, name, rng.uniform(-400, 400) * rng.choice((1, 1e-3, 1e3)))
        fc.fLongitude = 160.123456 + rng.uniform(-0.05, 0.05)
        fc.fLatitude = 24.8976763 + rng.uniform(-0.05, 0.05)
        fc.fAltitude = rng.uniform(3000, 9000)
        fc.fYawAngle = rng.uniform(-180, 180)
        fc.fPitchAngle = rng.uniform(-30, 30)
        fc.fRollAngle = rng.uniform(-60, 60)
        r = f.radar
        others = [j for j in range(4) if j != i and rng.random() < 0.7]
        r.AWACS_index = others
        r.AWACS_LLA = [[rng.uniform(159, 161), rng.uniform(24, 26), rng.uniform(0, 1e4)] for _ in others]
        for kind in ("radar", "close", "mid"):
            n = rng.randrange(3)
            setattr(r, "alert_" + kind if kind == "radar" else "alert_%s_missile" % kind, n)
            setattr(r, "alert_%s_pitch" % kind, [rng.uniform(-90, 90) for _ in range(n)])
            setattr(r, "alert_%s_yaw" % kind,
                    [rng.choice((-0.0001, 2.675, rng.uniform(-180, 180))) for _ in range(n)])


def test_the_messages_are_byte_for_byte_as_recorded(link):
    """Three engagements, four messages each, through send_data and through TCPThread.write,
    against the bytes recorded from the link (one message a line)."""
    with open(os.path.join(HERE, "golden", "agent_messages.txt"), "rb") as f:
        want = f.read().split(b"\n")[:-1]
    assert len(want) == 12
    env = CombatEnv()
    slots = [getattr(link.gate, n) for n in SLOTS]
    for k, seed in enumerate((1, 2, 3)):
        engagement(env, random.Random(seed))
        env.step = 10 * seed
        link.gate.send_data(env)
        got = [recv_message(a).encode() for a in link.agents]
        for t in slots:
            t.write()  # the same message again, from the record's dictionaries
        again = [recv_message(a).encode() for a in link.agents]
        assert got == want[4 * k:4 * k + 4] and again == got, seed


def test_a_value_that_is_not_a_text_fails_that_agents_message_only(link, capfd):
    """The join refuses the value as str.join does; send_data reports it on standard error for
    that slot and sends the others their messages."""
    class Numbers(dict):
        def values(self):
            return [1.5]

    link.gate.Blue_1.simdata.close_data_dict = Numbers()
    link.gate.send_data(CombatEnv())
    for k, a in enumerate(link.agents):
        if k != 1:
            assert len(values_of(recv_message(a))) == 106
    err = capfd.readouterr().err
    assert "Exception in thread Blue_1 (write):\nTypeError: sequence item 92: expected str instance, float found" in err
    with pytest.raises(TypeError, match="sequence item 92"):
        link.gate.Blue_1.write()


def test_warning_lists_are_one_value_with_commas_inside(link):
    env = CombatEnv()
    r = env.world.fighters[0].radar
    r.alert_radar, r.alert_radar_pitch, r.alert_radar_yaw = 2, [1.5, -2.0], [-0.0001, 3.14159]
    link.gate.send_data(env)
    msg = recv_message(link.agents[0])
    vals = values_of(msg)
    assert len(vals) == 106 and msg.count(",") == 107
    assert vals[83:86] == ["2", "[1.5, -2.0]", "[-0.0, 3.142]"]
    for a in link.agents[1:]:
        recv_message(a)


def test_without_radars_the_awacs_and_warning_groups_hold_their_places():
    data = ScenarioCfg.InitialData()
    data.fully_combat = True

    class Env:  # the builders read env.world (and env.step for the own state)
        world = World(data)
        step = 5

    assert not hasattr(Env.world.fighters[0], "radar")
    sd = FighterData()
    AgentGate._server_to_client(None, sd, Env(), 2)
    assert list(sd.AWACS_data_dict.values()) == ["0"] * 14
    assert list(sd.alert_data_dict.values()) == ["0", "[]", "[]"] * 3
    assert sd.self_data_dict["step"] == "5" and len(sd.close_data_dict) == 14


def test_builders_take_their_arguments_by_position_or_by_name():
    env = CombatEnv()
    a, b = FighterData(), FighterData()
    for name in ("_self_data", "_radar_data", "_AWACS_data", "_alert_data", "_close_data"):
        getattr(AgentGate, name)(None, a, env, 1)
        getattr(AgentGate, name)(None, simdata=b, env=env, num=1)
    assert all(getattr(a, g) == getattr(b, g) for g in GROUPS)
    assert AgentGate._missile_state(5, [1.0]) == 4 and AgentGate._missile_state(0, [2.0]) == 2.0
    assert AgentGate._solve_ele_azi_dis is FighterData._solve_ele_azi_dis
    assert gate_module.FighterData is FighterData


def loopback_pair():
    """An agent socket and the accepted end of its connection (with the peer address)."""
    ls = socket.socket()
    ls.bind(("127.0.0.1", 0))
    ls.listen(1)
    peer = socket.create_connection(ls.getsockname(), timeout=5)
    conn, address = ls.accept()
    ls.close()
    return peer, conn, address


def test_a_connection_record_over_a_python_socket():
    """TCPThread and ServerReadThread over any socket object: the link keeps its own descriptor,
    so closing the Python object leaves the connection open."""
    peer, conn, address = loopback_pair()
    try:
        t = TCPThread(conn=conn, address=address)
        conn.close()
        assert t.address == address and not t.read_thread.is_alive()
        AgentGate._server_to_client(None, t.simdata, CombatEnv(), 3)
        t.write()
        assert len(values_of(recv_message(peer))) == 106
        t.listen_start()
        peer.sendall(b"hello")
        assert t.read_thread.recv_data_que.get(timeout=5) == "hello"
        for bad in [("127.0.0.1",), (1, 2), ("h", "p")]:
            with pytest.raises(TypeError):
                TCPThread(t.conn, bad)
    finally:
        peer.close()


# ---------------------------------------------------------------------------------------------
# Failure table

READ_ERRORS = [
    # name, failing slot, what its agent does, error, message
    ("agent gone", 1, "close", ValueError,
     "Blue_1, item 0: invalid literal for int() with base 10: '' (the agent has closed its connection)"),
    ("connection reset", 2, "reset", ConnectionResetError, "[Errno 104] Red_0: Connection reset by peer"),
    ("a bad field", 0, b"0,0,0,0.5x,0,0,0,0,0,0", ValueError,
     "Blue_0, item 3: could not convert string to float: '0.5x'"),
    ("a bad integer field", 2, b"0,0,0,0,0,0,0,1e0,0,0", ValueError,
     "Red_0, item 7: invalid literal for int() with base 10: '1e0'"),
    ("too few fields", 1, b"0,0,0,0,0,0,0,0", IndexError,
     "Blue_1, item 8: list index out of range (the command has 8 fields, 10 needed)"),
    ("bytes that are not UTF-8", 0, b"0,\xc3(,0", UnicodeDecodeError,
     "'utf-8' codec can't decode byte 0xc3 in position 2: invalid continuation byte"),
]


@pytest.mark.parametrize("name, slot, how, error, message", READ_ERRORS, ids=[c[0] for c in READ_ERRORS])
def test_read_data_errors_name_the_slot_and_keep_the_later_slots_texts(link, name, slot, how, error, message):
    """read_data stops at the failing slot with an error of the Parts' type naming it; the earlier
    slots' commands of that call are gone, the later slots' stay queued for the next call."""
    g = link.gate
    slots = [getattr(g, n) for n in SLOTS]
    for k, a in enumerate(link.agents):
        if k != slot:
            a.sendall(f"{10 + k},0,0,0,0,0,0,0,0,0".encode())
    bad = link.agents[slot]
    if how == "reset":
        bad.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    if how in ("close", "reset"):
        bad.close()
        assert wait_for(lambda: not slots[slot].read_thread.is_alive())
    else:
        bad.sendall(how)
    assert wait_for(lambda: all(t.read_thread.recv_data_que.qsize() == 1 for t in slots))
    with pytest.raises(error) as e:
        g.read_data()
    assert type(e.value) is error
    assert str(e.value) == message
    if error is UnicodeDecodeError:  # the codec's own reason, the slot in a note
        assert e.value.reason == "invalid continuation byte"
        assert e.value.__notes__ == [f"from {SLOTS[slot]}"]
    for k in range(slot):
        assert slots[k].read_thread.recv_data_que.qsize() == 0  # taken in the failed call
    for k in range(slot + 1, 4):
        assert slots[k].read_thread.recv_data_que.qsize() == 1
        assert g._client_to_server(slots[k])[0] == 10 + k
    if how in ("close", "reset") or error is UnicodeDecodeError:
        with pytest.raises(error) as again:  # the slot's end stays
            g._client_to_server(slots[slot])
        assert str(again.value) == message


def test_an_agent_that_closes_fails_its_slot_now_and_later(link):
    link.agents[0].close()
    for _ in range(3):
        with pytest.raises(ValueError, match=r"invalid literal for int\(\) with base 10: ''"):
            link.gate.read_data()
    r = link.gate.Blue_0.read_thread
    assert wait_for(lambda: not r.is_alive())
    assert r.recv_data_que.get(timeout=1) == "" and r.recv_data_que.qsize() == 1


# The bytes an agent ends its slot with, and how.
BAD_BYTES = {"bad UTF-8": b"0,\xff\xfe,0", "a stream that ends inside a character": b"\xe2\x82"}


@pytest.mark.parametrize("how", ["reset", *BAD_BYTES])
def test_a_reset_or_bad_bytes_raise_at_the_slot_and_never_hang(link, capfd, how):
    a = link.agents[1]
    a.sendall(b"1,0,0,0,0,0,0,0,0,0")
    assert wait_for(lambda: link.gate.Blue_1.read_thread.recv_data_que.qsize() == 1)
    if how == "reset":
        a.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        a.close()
        error = ConnectionResetError
    else:
        a.sendall(BAD_BYTES[how])
        if how != "bad UTF-8":
            a.shutdown(socket.SHUT_WR)
        error = UnicodeDecodeError
    assert wait_for(lambda: not link.gate.Blue_1.read_thread.is_alive())
    link.agents[0].sendall(QUIET.encode())
    assert link.gate._client_to_server(link.gate.Blue_1)[0] == 1  # what came before is kept
    for _ in range(2):
        with pytest.raises(error) as e:
            link.gate._client_to_server(link.gate.Blue_1)
    if how != "reset":
        with pytest.raises(UnicodeDecodeError) as want:
            BAD_BYTES[how].decode("utf-8")
        assert str(e.value) == str(want.value)
        assert e.value.reason == want.value.reason and e.value.__notes__ == ["from Blue_1"]
    else:
        assert e.value.errno == errno.ECONNRESET and "Blue_1" in str(e.value)
    err = capfd.readouterr().err
    assert "Exception in thread Blue_1 (ServerReadThread):" in err
    assert ("ConnectionResetError" if how == "reset" else "UnicodeDecodeError") in err
    # The other slots go on.
    assert take(link, 0)[0] == 0 and take(link, 3)[0] == 0


def test_a_flooding_agent_is_held_back_and_nothing_is_lost(link):
    total = 8 << 20
    sent = [0]

    def flood():
        chunk = b"5" * 4096
        try:
            while sent[0] < total:
                sent[0] += link.agents[2].send(chunk[: total - sent[0]])
        except OSError:
            pass

    t = threading.Thread(target=flood, daemon=True)
    t.start()
    q = link.gate.Red_0.read_thread.recv_data_que
    assert wait_for(lambda: q.qsize() == 1024)
    before = -1
    for _ in range(50):  # until the socket buffers are full too and the agent stalls
        if sent[0] == before:
            break
        before = sent[0]
        time.sleep(0.1)
    assert sent[0] == before < total, "the agent was not held back"
    assert q.qsize() == 1024 == q.maxsize and link.gate.Red_0.read_thread.is_alive()
    got = 0
    while got < total:
        got += len(q.get(timeout=5))
    t.join(5)
    assert got == total


def test_a_failed_send_leaves_the_other_agents_intact(link, capfd):
    gone = link.agents[3]
    gone.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    gone.close()
    time.sleep(0.05)
    env = CombatEnv()
    for _ in range(2):  # the first send to a reset peer may still be taken by the platform
        assert link.gate.send_data(env) is None
    for a in link.agents[:3]:
        assert len(values_of(recv_message(a))) == 2 * 106 - 1  # two messages back to back
    assert "Exception in thread Red_1 (write):" in capfd.readouterr().err


def test_a_dropped_gate_leaves_its_readers_working(link):
    q = link.gate.Blue_0.read_thread.recv_data_que
    link.gate = None
    gc.collect()
    link.agents[0].sendall(b"still here")
    assert q.get(timeout=5) == "still here"


@pytest.mark.parametrize("call, error", [
    (lambda g: g.send_data(None), AttributeError),
    (lambda g: g.send_data(type("E", (), {"world": 5, "step": 0})()), TypeError),
    (lambda g: g._client_to_server(None), TypeError),
    (lambda g: g._self_data(FighterData(), CombatEnv(), 4), IndexError),
    (lambda g: g._radar_data(FighterData(), CombatEnv(), "0"), TypeError),
    (lambda g: g.Blue_0.read_thread.recv_data_que.get(timeout=float("nan")), ValueError),
    (lambda g: g.Blue_0.read_thread.recv_data_que.get(timeout=-1), ValueError),
    (lambda g: g.Blue_0.read_thread.recv_data_que.get(timeout="1"), TypeError),
    (lambda g: g.Blue_0.read_thread.recv_data_que.get(block=False), queue.Empty),
    (lambda g: g.Blue_0.read_thread.start(), RuntimeError),
], ids=["env None", "world not a World", "not a TCPThread", "fighter 4", "num a text",
        "timeout nan", "timeout negative", "timeout a text", "empty queue", "reader started twice"])
def test_wrong_types_from_the_run_script_are_clear_errors(link, call, error):
    with pytest.raises(error):
        call(link.gate)
    # The link still serves.
    link.gate.send_data(CombatEnv())
    for a in link.agents:
        assert len(values_of(recv_message(a))) == 106


# ---------------------------------------------------------------------------------------------
# Receives that cut a character

def decode_error(data):
    """The decoder's own message for bytes that are not UTF-8."""
    with pytest.raises(UnicodeDecodeError) as e:
        data.decode("utf-8")
    return str(e.value)


Z = b"0"
CUT_CASES = [
    # name, bytes waiting before the reader starts, bytes sent once its texts have come, whether
    # the agent then closes, the texts (one per queue item), the decoder's message that ends the
    # slot (None: the slot goes on, or ends with the empty text once closed)
    ("a receive that ends on a whole character is as it came",
     Z * 1022 + "é".encode() + b",1", b"", True, ["0" * 1022 + "é", ",1"], None),
    ("a two-byte character across byte 1024",
     Z * 1023 + "é,1".encode(), b"", False, ["0" * 1023, "é,1"], None),
    ("a three-byte character cut after its first byte",
     Z * 1023 + "€,2".encode(), b"", False, ["0" * 1023, "€,2"], None),
    ("a three-byte character cut after two bytes",
     Z * 1022 + "€,3".encode(), b"", False, ["0" * 1022, "€,3"], None),
    ("a four-byte character cut after three bytes",
     Z * 1021 + "😀,4".encode(), b"", True, ["0" * 1021, "😀,4"], None),
    ("a backlog of characters that every receive cuts",
     ("€" * 1000).encode(), b"", True, ["€" * 341, "€" * 341, "€" * 318], None),
    ("a receive that holds only the start of a character",
     Z * 1024 + b"\xc3", b"\xa9,5", False, ["0" * 1024, "é,5"], None),
    ("the stream ends inside a character",
     Z * 1023 + b"\xc3", b"", True, ["0" * 1023], decode_error(b"\xc3")),
    ("a held-back start, then a byte that cannot continue it",
     Z * 1023 + b"\xc3(,6", b"", False, ["0" * 1023], decode_error(b"\xc3(,6")),
    ("bad bytes before the cut refuse the receive, as any bad bytes",
     Z * 1022 + b"\xff\xc3\xa9", b"", False, [], decode_error(Z * 1022 + b"\xff\xc3")),
]


def waiting(conn, size):
    """Whether `size` bytes wait in `conn`'s receive buffer (within 5 s)."""
    end = time.monotonic() + 5
    while time.monotonic() < end:
        try:
            if len(conn.recv(size + 1, socket.MSG_PEEK | socket.MSG_DONTWAIT)) >= size:
                return True
        except BlockingIOError:
            pass
        time.sleep(0.01)
    return False


@pytest.mark.parametrize("name, first, later, close, texts, error", CUT_CASES, ids=[c[0] for c in CUT_CASES])
def test_a_character_cut_by_a_receive_reaches_the_next_text_whole(name, first, later, close, texts, error):
    """The bytes wait before the reader starts, so that its receives take 1024 bytes each and
    fall where the case puts them; valid UTF-8 is never refused for where they fall."""
    peer, conn, address = loopback_pair()
    try:
        peer.sendall(first)
        assert waiting(conn, len(first))
        t = TCPThread(conn=conn, address=address)
        conn.close()
        q = t.read_thread.recv_data_que
        t.listen_start()
        got = [q.get(timeout=5) for _ in range(len(texts) - (1 if later else 0))]
        if later:
            time.sleep(0.1)  # the reader has taken the start of the character by now
            peer.sendall(later)
            got.append(q.get(timeout=5))
        if close:
            peer.close()
        assert got == texts
        if error is not None:
            for _ in range(2):  # the slot's end stays
                with pytest.raises(UnicodeDecodeError) as e:
                    q.get(timeout=5)
                assert str(e.value) == error
        elif close:
            assert q.get(timeout=5) == ""
        else:
            with pytest.raises(queue.Empty):
                q.get(timeout=0.2)
            assert t.read_thread.is_alive()
    finally:
        peer.close()


# ---------------------------------------------------------------------------------------------
# Signals and process exit (a process of their own)

def serve(mode):
    return link_serve(mode)


def test_ctrl_c_ends_the_wait_for_agents():
    p, port = serve("accept")
    agents = []
    try:
        agents += [connect(port) for _ in range(2)]
        out, err = p.communicate(timeout=30)
    finally:
        for a in agents:
            a.close()
        stop_children()
    assert p.returncode == 0, err
    assert "KeyboardInterrupt in AgentGate()" in out


def test_ctrl_c_ends_the_wait_for_a_silent_agent_and_exit_waits_for_no_agent():
    p, port = serve("read")
    agents = []
    try:
        agents += [connect(port) for _ in range(4)]
        for a in agents:
            assert len(values_of(recv_message(a))) == 106
        out, err = p.communicate(timeout=30)  # the agents stay connected and silent
    finally:
        for a in agents:
            a.close()
        stop_children()
    assert p.returncode == 0, err
    assert "KeyboardInterrupt in read_data()" in out and out.rstrip().endswith("exit")
