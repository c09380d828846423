"""Serves the agent link in a process of its own, for the tests of Ctrl-C and of process exit.

    link_serve.py accept   waits for four agents; a SIGINT after 0.5 s ends the wait
    link_serve.py read     serves four agents, sends one observation, waits for their commands;
                           a SIGINT after 0.3 s ends the wait; then drops the gate and exits while
                           the agents are still connected

Prints "PORT <n>" first, then what happened."""
import gc
import os
import signal
import sys
import threading

from linkkit import free_port
from skyrook.combat_arena import CombatEnv
from skyrook.utils.AgentGate import AgentGate


def interrupt_after(seconds):
    threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT)).start()


def main(mode):
    port = free_port()
    print("PORT", port, flush=True)
    if mode == "accept":
        interrupt_after(0.5)
        try:
            AgentGate(port)
        except KeyboardInterrupt:
            print("KeyboardInterrupt in AgentGate()", flush=True)
        return
    gate = AgentGate(port)
    gate.send_data(CombatEnv())
    interrupt_after(0.3)
    try:
        gate.read_data()
    except KeyboardInterrupt:
        print("KeyboardInterrupt in read_data()", flush=True)
    del gate
    gc.collect()
    print("exit", flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
