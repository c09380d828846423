"""Run configuration read by the environment.

This module stands in for the user's own ``config`` module: replace the values (or the file) to
choose the course and the fighters' control modes.

competition_type: course preset index, 0 = within visual range (WVR), 1 = beyond visual range (BVR).
control_mode: one ControlMode code per fighter (Blue_0, Blue_1, Red_0, Red_1); 0 is stick and
throttle (JOY_XYZT).
"""

competition_type = 0
control_mode = [0, 0, 0, 0]
