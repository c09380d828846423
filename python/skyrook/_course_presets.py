"""The two course presets of the match rules, re-exported by ``skyrook.Competition``.

Each preset is a dataclass without fields: every value is a class attribute, so all instances of
one preset read the same values, and a run script that changes a class attribute changes what
every rules object holding an instance of it reads from then on.
"""
from dataclasses import dataclass


@dataclass
class WVR:
    missile_close = 4
    missile_mid = 0
    radar_vertical_beam_width = 30
    radar_horizontal_beam_width = 30
    radar_range = 40000
    area_size = 50000
    init_dis = 60000


@dataclass
class BVR:
    missile_close = 2
    missile_mid = 4
    radar_vertical_beam_width = 60
    radar_horizontal_beam_width = 60
    radar_range = 120000
    area_size = 100000
    init_dis = 70000
