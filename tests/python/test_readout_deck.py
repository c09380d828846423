"""The console read-outs: exact text of their lines on hand-made records, their failures, and the
command record FighterDataIn."""
from types import SimpleNamespace as NS

import pytest

from skyrook import ReadoutDeck as rd
from skyrook.basic import MsgCodec

SEP = "_" * 164 + "\n"
GAP = "\n\n"


def fighter(index=0, **over):
    f = NS(index=index, side=0, target_index=2, missiles_left=4, missiles_count=0,
           combat_data=NS(bloods=3, survive_info=True, left_bullet=20),
           action=NS(fire_missile=0, fire_gun=0),
           fc_data=NS(fGroundSpeed=250.5, fMachNumber=0.8, fRollAngle=-1.25, fPitchAngle=2.0,
                      fYawAngle=180.0, fNumberofFuel=2240.0),
           state=NS(ned_Pos=[1000.0, -2000.5, -10000.0]),
           radar=NS(radar_list=[2], visibility_list=[], alert_missile=0, alert_pitch=[],
                    alert_yaw=[], alert_radar=0, alert_radar_pitch=[], alert_radar_yaw=[]),
           missiles=[])
    for k, v in over.items():
        setattr(f, k, v)
    return f


def missile(index=1, **over):
    m = NS(index=index, state=0.0, target_index=2, launch_num=0, ned_Pos=[-98.7, 5.0, -10000.0],
           target_list=[])
    for k, v in over.items():
        setattr(m, k, v)
    return m


def status_items(out):
    return eval(out.strip())  # the printed tuple reads back


def test_contact_line_verbatim(capsys):
    rd.print_data_fighter_radar(fighter())
    assert capsys.readouterr().out == (
        "('| 火控雷达锁定目标', 2, '| 火控雷达扫描目标', [2], '| 5km内目标', [], '\\n| 导弹告警数量', 0, "
        "'| 导弹告警弹目俯仰角', [], '| 导弹告警弹目方位角', [], '| 飞机告警数量', 0, "
        "'| 飞机告警弹目俯仰角', [], '| 飞机告警弹目方位角', [])\n")


def test_status_line_forms(capsys):
    rd.print_data_fighter(fighter(0))
    out = capsys.readouterr().out
    assert out.startswith(SEP) and out.count("\n") == 2  # the separator and one physical line
    items = status_items(out[len(SEP):])
    assert len(items) == 37 and items[22] == "|" and items[23] == "\n| 北   "
    assert "'\\n| 北   '" in out
    values = dict(zip(items[0:22:2], items[1:22:2]))
    assert values["| 编号"] == 0 and values["| 存活标志"] is True and values["| 航炮开火开关"] == 0
    assert values["| 血量"] == "   3.000" and values["| 剩余子弹"] == "    20.000"
    assert values["| 阵营"] == "    0" and values["| 剩余导弹"] == "  4"
    assert items[24] == "1000.00000" and items[26] == "-2000.50000"


@pytest.mark.parametrize("attr, value, text", [
    ("missiles_left", 1000, "1000"),
    ("missiles_left", True, "  1"),
    ("missiles_count", float("nan"), "nan"),
    ("missiles_count", -2.5, " -2"),
])
def test_wide_and_special_values(capsys, attr, value, text):
    rd.print_data_fighter(fighter(1, **{attr: value}))
    out = capsys.readouterr().out
    assert out.startswith(GAP) and "_" not in out
    items = status_items(out[len(GAP):])
    assert items[items.index({"missiles_left": "| 剩余导弹", "missiles_count": "| 导弹发射计数"}[attr]) + 1] == text


def test_plain_values_print_as_python_shows_them(capsys):
    f = fighter(3, target_index=None)
    f.combat_data.survive_info = False
    f.action.fire_gun = 1
    rd.print_data_fighter(f)
    rd.print_data_fighter_radar(f)
    out = capsys.readouterr().out
    assert "'| 存活标志', False," in out and "'| 航炮开火开关', 1," in out
    assert out.splitlines()[-1].startswith("('| 火控雷达锁定目标', None, ")


def test_missile_lines(capsys):
    f = fighter(missiles=(missile(1), missile(2, state=1.0, launch_num=1, target_list=[2, 3])))
    rd.print_data_fighter_missile(f)
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 2
    first = status_items(lines[0])
    assert first[1] == "    1" and first[9] == "     -98.7" and first[7] == 0
    assert status_items(lines[1])[-1] == [2, 3]
    rd.print_data_fighter_missile(fighter(missiles=iter([])))
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("make, error, left", [
    (lambda: fighter(0, missiles_count=None), TypeError, SEP),
    (lambda: delattr_(fighter(1), "missiles_count"), AttributeError, GAP),
    (lambda: fighter(0, state=NS(ned_Pos=[1.0, 2.0])), IndexError, SEP),
    (lambda: fighter(0, state=NS(ned_Pos=None)), TypeError, SEP),
    (lambda: fighter(0, side="blue"), TypeError, SEP),
])
def test_a_failing_item_leaves_only_the_separator(capsys, make, error, left):
    with pytest.raises(error):
        rd.print_data_fighter(make())
    assert capsys.readouterr().out == left


def delattr_(obj, name):
    delattr(obj, name)
    return obj


def test_missile_read_out_stops_at_the_first_failure(capsys):
    f = fighter(missiles=[missile(1), missile(2, target_index=None), missile(3)])
    with pytest.raises(TypeError):
        rd.print_data_fighter_missile(f)
    assert len(capsys.readouterr().out.splitlines()) == 1


def test_print_outdata_new(capsys):
    env = NS(world=NS(fighters=[fighter(0, missiles=[missile(1)]), fighter(1)]))
    rd.print_outdata_new(env)
    out = capsys.readouterr().out
    assert out.startswith(SEP) and out.count(SEP) == 1 and out.count(GAP) == 1
    assert len(out.splitlines()) == 1 + 3 + 2 + 2  # separator, 0's three lines, gap, 1's two
    rd.print_outdata_new(NS(world=NS(fighters=[])))
    assert capsys.readouterr().out == ""


def test_print_outdata_new_on_the_systems_environment(capsys, tmp_path, monkeypatch):
    from skyrook.combat_arena import CombatEnv
    monkeypatch.chdir(tmp_path)
    env = CombatEnv()
    with pytest.raises(AttributeError, match="missiles_left"):
        rd.print_outdata_new(env)
    assert capsys.readouterr().out == SEP
    with pytest.raises(AttributeError, match="alert_missile"):
        rd.print_data_fighter_radar(env.world.fighters[0])
    with pytest.raises(AttributeError, match="missiles"):
        rd.print_data_fighter_missile(env.world.fighters[0])


def test_read_outs_take_one_argument_by_position():
    for fn in (rd.print_data_fighter, rd.print_data_fighter_radar, rd.print_data_fighter_missile,
               rd.print_outdata_new, rd.print_outdata):
        with pytest.raises(TypeError):
            fn()
        with pytest.raises(TypeError):
            fn(1, 2)


# ---- observation read-outs -------------------------------------------------------------------

SELF = ["control_mode", "left_bloods", "left_missile", "left_bullet", "NorthVelocity",
        "EastVelocity", "VerticalVelocity", "NorthAcceleration", "EastAcceleration",
        "VerticalAcceleration", "PitchAngle", "RollAngle", "YawAngle", "PitchRate", "RollRate",
        "YawRate", "AttackAngle", "SideslipAngle", "Longitude", "Latitude", "Altitude",
        "NormalLoad", "LateralLoad", "LongitudeinalLoad", "NormalVelocity", "LateralVelocity",
        "LongitudianlVelocity", "TrueAirSpeed", "IndicatedAirSpeed", "GroundSpeed",
        "NumberofFuel", "Thrust", "Missile1State", "Missile2State"]
GROUP = ["friend_EleAngle", "friend_AziAngle", "friend_Distance"]
VEL = ["NorthVelocity", "EastVelocity", "VerticalVelocity"]
RADAR = (GROUP + ["friend_" + v for v in VEL]
         + [f"target{k}_{n}" for k in (1, 2)
            for n in ["Index", "EleAngle", "AziAngle", "Distance"] + VEL])
STATE = (["friend_Longitude", "friend_Latitude", "friend_Altitude", "friend_Survive"]
         + [f"target{k}_{n}" for k in (1, 2)
            for n in ["Index", "Longitude", "Latitude", "Altitude", "Survive"]])
CLOSE = GROUP + [f"target{k}_{n}" for k in (1, 2) for n in ["Index", "EleAngle", "AziAngle", "Distance"]]
ALERT = ["emergency_num", "emergency_EleAngle", "emergency_AziAngle", "emergency_missile_num",
         "emergency_missile_EleAngle", "emergency_missile_AziAngle"]


def record(**over):
    def group(names, value=1.5):
        return NS(**{n: over.get(n, [] if "Angle" in n and "emergency" in n else value) for n in names})
    return NS(selfdata=group(SELF), radardata=group(RADAR), statedata=group(STATE),
              closedata=group(CLOSE), alertdata=group(ALERT, 0), communication=[])


def test_own_state_line(capsys):
    rd.print_selfdata(0, record(Altitude=81.4, Thrust=99.7, Longitude=160.123456, left_missile=[1, 2]))
    out = capsys.readouterr().out
    items = status_items(out)
    assert out.count("\n") == 1 and len(items) == 76 and items[:2] == ("| 编号", 0)
    assert items.count("|") == 6 and items[-1] == "|"
    assert items[items.index("| 高度") + 1] == "        81"
    assert items[items.index("| 推力") + 1] == "       100"
    assert items[items.index("| 经度") + 1] == " 160.12346"
    assert items[items.index("| 剩余导弹") + 1] == [1, 2]


@pytest.mark.parametrize("fn, count, bars, head", [
    (rd.print_radardata, 44, 3, "\n| radar_data"),
    (rd.print_statedata, 30, 1, "\n| state_data"),
    (rd.print_closedata, 24, 1, "\n| close_data"),
    (rd.print_alertdata, 13, 0, "\n| alert_data"),
    (rd.print_communication, 2, 0, "\n| 接受的友机信息"),
])
def test_group_lines(capsys, fn, count, bars, head):
    fn(7, record(target1_Index=0, friend_Survive=1))
    out = capsys.readouterr().out
    items = status_items(out)
    assert out.count("\n") == 1 and len(items) == count and items.count("|") == bars
    assert items[0] == head and 7 not in items
    if fn is rd.print_statedata:
        assert items[items.index("| 友机存活") + 1] == 1 and items[items.index("\n| 敌机1编号") + 1] == 0
    if fn is rd.print_communication:
        assert out == "('\\n| 接受的友机信息', [])\n"


@pytest.mark.parametrize("call", [
    lambda: rd.print_selfdata(i=0, data=record()),
    lambda: rd.print_radardata(data=record(), i=0),
    lambda: rd.print_alertdata(0, data=record()),
])
def test_record_read_outs_by_name(capsys, call):
    call()
    assert capsys.readouterr().out.count("\n") == 1


@pytest.mark.parametrize("call", [
    lambda: rd.print_selfdata(0),
    lambda: rd.print_closedata(0, record(), 1),
    lambda: rd.print_statedata(num=0, data=record()),
    lambda: rd.print_communication(),
])
def test_record_read_outs_refuse_other_arguments(call):
    with pytest.raises(TypeError):
        call()


def test_print_outdata(capsys):
    rd.print_outdata([])
    assert capsys.readouterr().out == ""
    rd.print_outdata([record(), record()])
    out = capsys.readouterr().out
    assert out.startswith(SEP) and out.count(GAP) == 1
    first, second = out[len(SEP):].split("\n" + GAP)  # a line end, then the gap
    assert len(first.splitlines()) == 6 and len(second.splitlines()) == 6
    assert first.startswith("('| 编号', 0,") and second.startswith("('| 编号', 1,")


def test_print_outdata_failures(capsys, tmp_path, monkeypatch):
    bad = record(left_bloods=None)
    with pytest.raises(TypeError):
        rd.print_outdata([record(), bad, record()])
    out = capsys.readouterr().out
    assert len(out[len(SEP):].split(GAP)[0].splitlines()) == 6 and out.endswith(GAP)
    from skyrook.combat_arena import CombatEnv
    monkeypatch.chdir(tmp_path)
    with pytest.raises(AttributeError, match="selfdata"):
        rd.print_outdata(CombatEnv().reset())
    assert capsys.readouterr().out == SEP


# ---- the command record ----------------------------------------------------------------------

def test_fighter_data_in_defaults_and_fields():
    d = rd.FighterDataIn()
    assert d.control_input == [1, 0, 0, 0] and repr(d.control_input) == "[1, 0, 0, 0]"
    assert (d.fire, d.target_index, d.missile_fire_close, d.missile_fire_mid) == (0, 0, 0, 0)
    assert rd.FighterDataIn().control_input is not d.control_input
    d.control_input = [0.5, 1, -1, 0.0]
    assert d.control_input == [0.5, 1, -1, 0.0] and len(d.control_input) == 4
    d.control_input[2] = 0.25
    assert d.control_input == [0.5, 1, 0.25, 0.0] and d.control_input != [0.5, 1, 0.25, 1]
    a = MsgCodec.ControlAction()
    assert a.u == [0.0, 0.0, 0.0, 0.0] and repr(a.u) == "[0.0, 0.0, 0.0, 0.0]"
    a.u = d.control_input
    assert a.u is d.control_input
    for bad in ("abcd", [1, 2, 3], [1, 2, 3, "x"], None):
        with pytest.raises(TypeError):
            d.control_input = bad
    with pytest.raises(TypeError):
        d.fire = "1"
