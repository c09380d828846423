"""Serves the agent link or the live view in a process of its own, for the tests of Ctrl-C, of
process exit and of a port used again at once.

    link_serve.py accept   waits for four agents; a SIGINT after 0.5 s ends the wait
    link_serve.py read     serves four agents, sends one observation, waits for their commands;
                           a SIGINT after 0.3 s ends the wait; then drops the gate and exits while
                           the agents are still connected
    link_serve.py exit     serves four agents, sends one observation, prints "served" and exits
                           while the agents are still connected
    link_serve.py retry    waits for four agents; a SIGINT after 0.5 s ends the wait; then, once
                           a line comes on standard input, waits on the same port again and
                           prints "served again" when four agents are connected
    link_serve.py view     streams to one viewer (the head), prints "served" and exits while the
                           viewer is still connected

Prints "PORT <n>" first, then what happened."""
import gc
import os
import signal
import sys
import threading

from linkkit import free_port
from skyrook.combat_arena import CombatEnv
from skyrook.ScenarioCfg import InitialData
from skyrook.utils.AgentGate import AgentGate
from skyrook.utils.viewlink import TcpRender


def interrupt_after(seconds):
    threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT)).start()


def say(text):
    print(text, flush=True)


def main(mode):
    port = free_port()
    say(f"PORT {port}")
    if mode in ("accept", "retry"):
        interrupt_after(0.5)
        try:
            AgentGate(port)
        except KeyboardInterrupt:
            say("KeyboardInterrupt in AgentGate()")
        if mode == "retry":
            sys.stdin.readline()
            AgentGate(port)
            say("served again")
        return
    if mode == "view":
        global streamer  # held until the interpreter exits
        data = InitialData()
        data.tcp_use = True
        streamer = TcpRender(port, data)
        streamer._initial_tcp()
        say("served")
        return
    gate = AgentGate(port)
    gate.send_data(CombatEnv())
    if mode == "exit":
        say("served")
        return
    interrupt_after(0.3)
    try:
        gate.read_data()
    except KeyboardInterrupt:
        say("KeyboardInterrupt in read_data()")
    del gate
    gc.collect()
    say("exit")


if __name__ == "__main__":
    # Ctrl-C raises KeyboardInterrupt here even when the parent started with SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main(sys.argv[1])
