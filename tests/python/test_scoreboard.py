"""The score board over a hand-placed world: clocks, scoring and the printed result table."""
import pytest
from tabulate import tabulate

from skyrook import Competition, ScenarioCfg
from skyrook.basic import BattleSpace
from skyrook.utils import GeoFrames

HEADERS = ["", "Result", "Score", "Kills", "Survived", "Air Dominance Endurance", "Total HP", "Missiles Left"]


@pytest.fixture
def board():
    world = BattleSpace.World(ScenarioCfg.InitialData())
    for f in world.fighters:
        place(f, 0, 200000, 10000)
    return Competition.ScoreBoard(world)


def place(fighter, north, east, alt):
    lon, lat, h = GeoFrames.ned_to_wgs84([north, east, -alt])
    fighter.fc_data.fLongitude, fighter.fc_data.fLatitude, fighter.fc_data.fAltitude = lon, lat, h


def test_fields_and_references(board):
    w = board.world
    assert [board.fighter_blue0, board.fighter_blue1, board.fighter_red0, board.fighter_red1] == list(w.fighters)
    assert type(board.game_set.course).__name__ == "WVR"
    assert (board.blue_time, board.red_time, board.blue_score, board.red_score) == (0, 0, 0, 0)
    assert board.is_occupy_done is False


def test_clock_through_the_python_face(board):
    place(board.fighter_red1, -1000, 0, 3000)
    for _ in range(9):
        board.update()
    assert board.red_time == 0 and board._is_occupy(board.fighter_red1) is True
    board.update()
    assert board.red_time == 1
    board.fighter_red1.combat_data.survive_info = False
    board.update()
    assert board.red_time == 0


@pytest.mark.parametrize("terminal, kills_red, expect", [
    (2, [True, True], ("win", "lose")),
    (1, [False, False], ("lose", "win")),
    (3, [True, False], ("win", "lose")),
    (0, [False, False], ("lose", "win")),  # equal survivors and clocks: health decides
    (-1, [True, False], ("lose", "lose")),
    (4.0, [False, False], ("lose", "lose")),
])
def test_printed_table_matches_tabulate(board, capsys, terminal, kills_red, expect):
    w = board.world
    w.fighters[0].combat_data.bloods = 2.5
    for i, dead in enumerate(kills_red):
        if dead:
            w.fighters[2 + i].combat_data.survive_info = False
            w.fighters[2 + i].combat_data.bloods = 0
    board.score_cal(terminal)
    out = capsys.readouterr().out
    kills = sum(kills_red)
    red_alive = 2 - kills
    blue_hp, red_hp = 2.5 + 3, 3 * red_alive
    win, tie, hit = 5, 1, 2

    def score(res, k):
        return (win if res == "win" else 0) + (tie if res == "tie" else 0) + hit * k

    rows = [["Blue", expect[0], score(expect[0], kills), kills, 2, 0, blue_hp, 8],
            ["Red", expect[1], score(expect[1], 0), 0, red_alive, 0, red_hp, 8]]
    assert out == tabulate(rows, headers=HEADERS, tablefmt="plain") + "\n"
    assert (board.blue_score, board.red_score) == (rows[0][2], rows[1][2])


def test_needs_four_fighters():
    with pytest.raises(TypeError):
        Competition.ScoreBoard(None)
    # No world of fewer fighters can be built: a side has exactly two.
    data = ScenarioCfg.InitialData()
    with pytest.raises(ValueError, match="^num_red = 1: "):
        data.num_red = 1
    assert data.num_red == 2


def _result_words(out):
    lines = out.strip("\n").split("\n")
    return [line.split()[1] for line in lines[1:]]


@pytest.mark.parametrize("steps, expect", [
    (300, ("win", "lose")),    # the clock reaches the occupation time exactly
    (299, ("lose", "lose")),   # one step short: 29 s
])
def test_sole_occupation_up_to_exactly_the_occupation_time(board, capsys, steps, expect):
    place(board.fighter_blue1, 2000, -3000, 8000)
    for _ in range(steps):
        board.update()
    assert board.blue_time == steps // 10 and board.red_time == 0
    assert board.is_occupy_done is (steps == 300)
    board.score_cal(4)
    assert _result_words(capsys.readouterr().out) == list(expect)
    assert (board.blue_score, board.red_score) == ((5 if expect[0] == "win" else 0), 0)


@pytest.mark.parametrize("terminal, all_dead, scores", [
    (0, False, (1, 1)),   # everyone alive, equal health, missiles and clocks
    (3, True, (5, 5)),    # everyone shot down: two kills each, then the tie
])
def test_equal_sides_score_the_tie(board, capsys, terminal, all_dead, scores):
    for f in board.world.fighters:
        if all_dead:
            f.combat_data.survive_info = False
            f.combat_data.bloods = 0
    board.score_cal(terminal)
    assert _result_words(capsys.readouterr().out) == ["tie", "tie"]
    assert (board.blue_score, board.red_score) == scores


@pytest.mark.parametrize("blue, red", [
    ((2**53 + 1, 0), (3, 0)),           # an odd total past 2^53, which a double would round
    ((2**62 + 1, 2**62 - 4), (1, 2)),   # a sum near the 64-bit limit
    ((-(2**53) - 1, 0), (2, 3)),
])
def test_integer_health_totals_are_printed_exactly(board, capsys, blue, red):
    for f, hp in zip(board.world.fighters, blue + red):
        f.combat_data.bloods = hp
    board.score_cal(-1)
    rows = [line.split() for line in capsys.readouterr().out.strip("\n").split("\n")[1:]]
    assert [int(r[-2]) for r in rows] == [sum(blue), sum(red)]
