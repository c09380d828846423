"""A minimal outside agent for the agent link: plain Python sockets, nothing of skyrook.

It connects to the link server (a run script that built an AgentGate, for instance
examples/agent_match.py), then every step reads its observation and answers with one command.
The fighter it flies is fixed by the order in which the agents connect: first Blue_0, then
Blue_1, Red_0, Red_1.

    /usr/bin/python3 examples/agent_client.py [--port 42674] [--steps N]

The protocol in short (see the README):
- observation: one message per step, 106 values joined by "," (UTF-8, no terminator); a warning
  angle list such as "[1.5, -2.0]" is one value with commas inside;
- command: ten fields joined by ",", written in ONE send of at most 1024 bytes and only in
  answer to an observation: the server takes each receive as one command, so two commands sent
  back to back may arrive as one, and one command may arrive in two pieces.
"""
import argparse
import socket
import time

SELF_KEYS = (
    "step", "fighter_side", "control_mode", "left_bullet", "left_missile_close", "left_missile_mid",
    "left_bloods", "Longitude", "Latitude", "Altitude", "NorthVelocity", "EastVelocity",
    "VerticalVelocity", "NorthAcceleration", "EastAcceleration", "VerticalAcceleration", "RollAngle",
    "PitchAngle", "YawAngle", "PathPitchAngle", "PathYawAngle", "AttackAngle", "SideslipAngle",
    "RollRate", "PitchRate", "YawRate", "NormalLoad", "LateralLoad", "LongitudeinalLoad",
    "NormalVelocity", "LateralVelocity", "LongitudianlVelocity", "TrueAirSpeed", "IndicatedAirSpeed",
    "GroundSpeed", "MachNumber", "NumberofFuel", "Thrust", "MissileClose1State", "MissileClose2State",
    "MissileClose3State", "MissileClose4State", "MissileMid1State", "MissileMid2State",
    "MissileMid3State", "MissileMid4State")
RADAR_KEYS = tuple(
    f"{who}_{what}"
    for who, whats in (("friend", ("is_catch", "EleAngle", "AziAngle", "Distance")),
                       ("target1", ("is_catch", "Index", "EleAngle", "AziAngle", "Distance")),
                       ("target2", ("is_catch", "Index", "EleAngle", "AziAngle", "Distance")))
    for what in whats + ("NorthVelocity", "EastVelocity", "VerticalVelocity"))
AWACS_KEYS = (
    "friend_Longitude", "friend_Latitude", "friend_Altitude", "friend_Survive",
    "target1_Index", "target1_Longitude", "target1_Latitude", "target1_Altitude", "target1_Survive",
    "target2_Index", "target2_Longitude", "target2_Latitude", "target2_Altitude", "target2_Survive")
ALERT_KEYS = (
    "emergency_num", "emergency_EleAngle", "emergency_AziAngle",
    "emergency_missile_num_close", "emergency_missile_EleAngle_close", "emergency_missile_AziAngle_close",
    "emergency_missile_num_mid", "emergency_missile_EleAngle_mid", "emergency_missile_AziAngle_mid")
CLOSE_KEYS = (
    "friend_is_visible", "friend_EleAngle", "friend_AziAngle", "friend_Distance",
    "target1_is_visible", "target1_Index", "target1_EleAngle", "target1_AziAngle", "target1_Distance",
    "target2_is_visible", "target2_Index", "target2_EleAngle", "target2_AziAngle", "target2_Distance")
GROUPS = (("self", SELF_KEYS), ("radar", RADAR_KEYS), ("AWACS", AWACS_KEYS),
          ("alert", ALERT_KEYS), ("close", CLOSE_KEYS))


def read_value(text):
    if text.startswith("["):
        inner = text[1:-1].strip()
        return [float(x) for x in inner.split(",")] if inner else []
    return float(text) if any(c in text for c in ".en") else int(text)


def parse_observation(message):
    """The message as five dictionaries {group: {key: value}}; a list value is kept whole."""
    values, cur, depth = [], "", 0
    for part in message.split(","):
        cur = cur + "," + part if depth else part
        depth = cur.count("[") - cur.count("]")
        if not depth:
            values.append(read_value(cur))
    if len(values) != 106:
        raise ValueError(f"an observation has 106 values, this one {len(values)}")
    obs, at = {}, 0
    for name, keys in GROUPS:
        obs[name] = dict(zip(keys, values[at:at + len(keys)]))
        at += len(keys)
    return obs


def decide(obs):
    """A placeholder policy for control mode 0 (stick and throttle): full throttle, bank towards
    the first enemy when the radar holds it, fire when it is close ahead. Replace it with yours."""
    me, radar, close = obs["self"], obs["radar"], obs["close"]
    throttle, load, roll_rate, rudder = 1.0, 1 / 9, 0.0, 0.0
    gun = missile = 0
    if radar["target1_is_catch"]:
        azi = radar["target1_AziAngle"]
        bank = max(-60.0, min(60.0, 2 * azi))
        roll_rate = max(-1.0, min(1.0, (bank - me["RollAngle"]) / 300))
        load = 0.3 if abs(azi) > 5 else 1 / 9
        missile = int(me["left_missile_close"] > 0 and radar["target1_Distance"] < 8000 and abs(azi) < 20)
    if close["target1_is_visible"] and abs(close["target1_AziAngle"]) < 5:
        gun = 1
    return f"0,{throttle},{load},{roll_rate},{rudder},0,{gun},{missile},0,0"


def connect(port, wait):
    end = time.monotonic() + wait
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            if time.monotonic() > end:
                raise
            time.sleep(0.1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--port", type=int, default=42674)
    ap.add_argument("--steps", type=int, default=0, help="answer this many observations, then quit (0: until the server closes)")
    ap.add_argument("--wait", type=float, default=30.0, help="seconds to wait for the server to listen")
    args = ap.parse_args()
    with connect(args.port, args.wait) as s:
        answered = 0
        while not args.steps or answered < args.steps:
            data = s.recv(65536)  # one observation per receive, as the server sends it
            if not data:
                break  # the run script has ended
            command = decide(parse_observation(data.decode("utf-8")))
            s.sendall(command.encode("utf-8"))  # one command, one send
            answered += 1
    print(f"agent: {answered} commands sent")


if __name__ == "__main__":
    main()
