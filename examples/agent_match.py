"""A run script that serves the agent link: one round between four outside agents.

    /usr/bin/python3 examples/agent_match.py [--port 42674] [--steps 600] [--course WVR]
                                             [--modes 0 0 0 0] [--autopilot 0 0 0] &
    for i in 1 2 3 4; do /usr/bin/python3 examples/agent_client.py --port 42674 & done

--course chooses the course (WVR or BVR), --modes the control mode code of each fighter in the
order Blue_0, Blue_1, Red_0, Red_1 (0 to 4). Each agent's observation carries its fighter's mode
(value 3, control_mode), in which the environment reads that agent's commands. A fighter in mode
4 flies the three sub-mode codes of --autopilot (longitudinal, lateral, thrust; docs/commands.md),
which the run script sets: the link carries none.

The AgentGate waits until four agents have connected (in order Blue_0, Blue_1, Red_0, Red_1);
then every step the run script sends each agent its observation, collects the four commands
and hands them to the environment. A bad command (fewer than ten fields, a field that does not
read as a number) or an agent that has gone raises in read_data, here in the run script.

The round ends at a termination code or after --steps steps; the score board then prints the
result table for the last code (a round cut short by --steps is scored with code -1: both lose).
"""
import argparse

COURSES = ("WVR", "BVR")


def parse_args(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--port", type=int, default=42674)
    ap.add_argument("--steps", type=int, default=600, help="environment steps at most (0.1 s each)")
    ap.add_argument("--course", choices=COURSES, default="WVR", help="the course (default WVR)")
    ap.add_argument("--modes", type=int, nargs=4, choices=range(5), default=[0, 0, 0, 0],
                    metavar="MODE", help="control mode codes of Blue_0, Blue_1, Red_0 and Red_1, "
                    "0 to 4 (default 0 0 0 0)")
    ap.add_argument("--autopilot", type=int, nargs=3, default=[0, 0, 0],
                    metavar=("LONGITUDINAL", "LATERAL", "THRUST"),
                    help="the sub-mode codes of every fighter in mode 4 (default 0 0 0: altitude, "
                    "heading and speed hold)")
    return ap.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    # The course is read when the environment's modules are first imported, the modes when the
    # environment is built.
    import skyrook.config as config
    config.competition_type = COURSES.index(args.course)
    # Mode 4 needs the fighters' sub-mode codes, and the fighters exist only once the
    # environment is built: it is built with mode 0 in their place, then given mode 4 for the
    # match's round.
    config.control_mode = [0 if m == 4 else m for m in args.modes]
    from skyrook.combat_arena import CombatEnv
    from skyrook.utils.AgentGate import AgentGate

    env = CombatEnv()
    for fighter, mode in zip(env.world.fighters, args.modes):
        if mode == 4:
            fighter.autopilot_mode = list(args.autopilot)
    env.initial_data.control_mode[:] = args.modes
    print("course %s, control modes %s" % (args.course, " ".join(map(str, args.modes))), flush=True)
    gate = AgentGate(args.port)
    env.reset()
    terminal, step = -1, env.step
    for _ in range(args.steps):
        gate.send_data(env)
        terminal, step, _ = env.update(gate.read_data())
        if terminal != -1:
            break
    print(f"match: {step} steps, termination code {terminal}", flush=True)
    env.score_board.score_cal(terminal)


if __name__ == "__main__":
    main()
