"""Objects handed to Python, or taken from it, must live as long as someone uses them.

Each case builds the smallest situation in which a C++ object, a view of one or a Python object
that native code reads could be freed while still in use, and checks that what follows works.
Under the AddressSanitizer build (scripts/test.sh) a fault here is a use-after-free report.
"""
import os
import socket
import subprocess
import sys
import threading
import time

import pytest

from skyrook import combat_arena
from skyrook.basic.ActorKit import FighterAgent, MissileAgent
from skyrook.basic.MsgCodec import FighterData, OutMsg
from skyrook.basic.SensorKit import Radar
from skyrook.Competition import GameSet
from skyrook.ScenarioCfg import InitialData
from skyrook.utils.viewlink import TcpRender

pytestmark = pytest.mark.timeout(120)  # one case streams to a viewer over loopback


@pytest.fixture(autouse=True)
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # an environment's record directory goes here


class FreshFighters:
    """A sequence whose every item is a new fighter, referenced by no one but the reader."""

    def __init__(self, n=4):
        self.n, self.data = n, InitialData()

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if not 0 <= i < self.n:
            raise IndexError(i)
        f = FighterAgent(i, self.data)
        f.side = 0 if i < 2 else 1
        return f


class FreshFc:
    """An aircraft whose fc_data is a new record at every read."""

    def __init__(self, lon):
        self.lon = lon

    @property
    def fc_data(self):
        o = OutMsg()
        o.fLongitude, o.fLatitude, o.fAltitude = self.lon, 0.0, 10000.0
        return o


def case_radar_view_outlives_replacement():
    f = FighterAgent(0, InitialData())
    r = f.radar
    other = Radar(InitialData())
    other.radar_range = 12345
    f.radar = other
    # The view taken before the assignment still reads the fighter's radar.
    assert r.radar_range == 12345 and f.radar.radar_range == 12345
    other.radar_range = 1
    assert f.radar.radar_range == 12345  # the assignment copied the radar in


def case_launch_rules_over_fresh_fighters():
    f = FighterAgent(0, InitialData())
    f.target_index = 3
    f.missiles_launch_update(FreshFighters())
    assert f.missiles_close_count == 0  # no contact, no launch


def case_missile_update_over_fresh_fighters():
    d = InitialData()
    f = FighterAgent(0, d)
    f.target_index = 3
    m = MissileAgent(0, d)
    m.missile_update(f, FreshFighters())


def case_contact_geometry_of_fresh_records():
    ele, azi, dis = FighterData._solve_ele_azi_dis(FreshFc(160.0), FreshFc(160.1))
    assert 11000 < dis < 11200 and abs(azi - 90) < 1


def case_observation_list_shrunk_by_a_record(monkeypatch):
    class Shrinking(FighterData):
        def solve_data(self, env, num):
            super().solve_data(env, num)
            env.situational_information.clear()

    monkeypatch.setattr(combat_arena, "FighterData", Shrinking)
    with pytest.raises(IndexError):
        combat_arena.CombatEnv()


def case_streamer_dropped_while_a_frame_waits():
    env = combat_arena.CombatEnv()
    env.initial_data.tcp_use = True
    r = TcpRender(0, env.initial_data)
    t = threading.Thread(target=r._initial_tcp, daemon=True)
    t.start()
    deadline = time.monotonic() + 5
    while True:
        try:
            port = r.server_socket.getsockname()[1]
            break
        except AttributeError:
            assert time.monotonic() < deadline
            time.sleep(0.005)
    viewer = socket.create_connection(("127.0.0.1", port))
    viewer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    t.join(5)
    sender = socket.socket(fileno=os.dup(r.new_client_socket.fileno()))
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
    sender.detach()
    env.view_link = r
    del r
    sent = [0]

    def drop_then_drain():
        # Once the step's send waits for the viewer, the streamer loses its last holder.
        last, deadline = -1, time.monotonic() + 20
        while sent[0] != last and time.monotonic() < deadline:
            last = sent[0]
            time.sleep(0.3)
        env.view_link = None
        viewer.settimeout(2)
        try:
            while viewer.recv(65536):
                pass
        except OSError:
            pass

    helper = threading.Thread(target=drop_then_drain, daemon=True)
    helper.start()
    try:
        with pytest.raises(RuntimeError):  # the next frame finds no streamer
            while True:
                env._tcp_update()
                sent[0] += 1
    finally:
        helper.join(10)
        viewer.close()
    assert sent[0] > 0


# A preset whose first value, once armed, swaps the rules object's preset for another: the
# preset being read loses its last holder half-way through the read. Run under the interpreter's
# debug allocator, which overwrites a freed object, so that a read of it fails at once (the
# sanitizer does not see reads made inside the interpreter).
SWAPPED_PRESET = """
from skyrook import combat_arena
from skyrook.Competition import WVR
env = combat_arena.CombatEnv()
gs = env.score_board.game_set
class Fickle:
    armed = False
    missile_mid, radar_vertical_beam_width, radar_horizontal_beam_width = 2, 30, 60
    radar_range, area_size, init_dis = 20000, 2000, 5000
    @property
    def missile_close(self):
        if Fickle.armed:
            Fickle.armed = False
            gs.course = WVR()
        return 2
gs.course = Fickle()
Fickle.armed = True
env.score_board.update()
assert type(gs.course) is WVR
print("ok")
"""


def case_preset_swapped_while_it_is_read(tmp_path):
    env = dict(os.environ, PYTHONMALLOC="debug", PYTHONPATH=os.pathsep.join(sys.path))
    r = subprocess.run([sys.executable, "-c", SWAPPED_PRESET], env=env, cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr[-3000:]


def case_rules_replaced_while_they_refresh():
    env = combat_arena.CombatEnv()
    board = env.score_board

    class Fickle:  # once armed, its first value gives the board a new rules object
        armed = False
        missile_mid, radar_vertical_beam_width, radar_horizontal_beam_width = 2, 30, 60
        radar_range, area_size, init_dis = 20000, 2000, 5000

        @property
        def missile_close(self):
            if Fickle.armed:
                Fickle.armed = False
                board.game_set = GameSet(1)
            return 2

    board.game_set.course = Fickle()  # the board alone holds these rules from here on
    Fickle.armed = True
    board.update()
    assert type(board.game_set.course).__name__ == "BVR"


def case_sensor_list_renewed_while_assigned():
    r = Radar(InitialData())

    def contacts():  # the radar starts a round while the new contents are read
        r.radar_reset()
        yield 1
        yield 3

    r.radar_list = contacts()
    assert r.radar_list == [1, 3]


CASES = {
    "radar view outlives its replacement": case_radar_view_outlives_replacement,
    "launch rules over a sequence of fresh fighters": case_launch_rules_over_fresh_fighters,
    "missile guidance over a sequence of fresh fighters": case_missile_update_over_fresh_fighters,
    "contact geometry of records made at each read": case_contact_geometry_of_fresh_records,
    "observation list shrunk by one of its records": case_observation_list_shrunk_by_a_record,
    "streamer dropped while a frame waits for the viewer": case_streamer_dropped_while_a_frame_waits,
    "course preset swapped while the rules read it": case_preset_swapped_while_it_is_read,
    "score board's rules replaced while they refresh": case_rules_replaced_while_they_refresh,
    "sensor list renewed while a sequence is assigned to it": case_sensor_list_renewed_while_assigned,
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_object_lifetimes(case, request):
    fn = CASES[case]
    fixtures = fn.__code__.co_varnames[: fn.__code__.co_argcount]
    fn(*(request.getfixturevalue(name) for name in fixtures))
