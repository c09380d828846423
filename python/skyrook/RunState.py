"""Base class of a fighter's observation record.

Stands in for the user's own ``RunState`` module: ``Data()`` creates the five observation
dictionaries, which the environment refills in place every step.
"""


class Data:
    def __init__(self):
        self.self_data_dict = {}
        self.radar_data_dict = {}
        self.AWACS_data_dict = {}
        self.alert_data_dict = {}
        self.close_data_dict = {}
