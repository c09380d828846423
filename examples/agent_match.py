"""A run script that serves the agent link: one round between four outside agents.

    /usr/bin/python3 examples/agent_match.py [--port 42674] [--steps 600] &
    for i in 1 2 3 4; do /usr/bin/python3 examples/agent_client.py --port 42674 & done

The AgentGate waits until four agents have connected (in order Blue_0, Blue_1, Red_0, Red_1);
then every step the run script sends each agent its observation, collects the four commands
and hands them to the environment. A bad command (fewer than ten fields, a field that does not
read as a number) or an agent that has gone raises in read_data, here in the run script.
"""
import argparse

from skyrook.combat_arena import CombatEnv
from skyrook.utils.AgentGate import AgentGate


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--port", type=int, default=42674)
    ap.add_argument("--steps", type=int, default=600, help="environment steps at most (0.1 s each)")
    args = ap.parse_args()

    env = CombatEnv()
    gate = AgentGate(args.port)
    env.reset()
    terminal, step = -1, env.step
    for _ in range(args.steps):
        gate.send_data(env)
        terminal, step, _ = env.update(gate.read_data())
        if terminal != -1:
            break
    print(f"match: {step} steps, termination code {terminal}")


if __name__ == "__main__":
    main()
