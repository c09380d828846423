"""The Python face of ``skyrook.ScenarioCfg.InitialData`` (installed by that module).

The C++ object holds every scalar setting; the four sensor values have two homes, a class-level
value (read by the observation builders) and an instance copy (read by the radars), which the
descriptor below keeps apart. The list settings stay ordinary Python attributes of the instance,
so that ``control_mode`` is the very sequence that ``config`` holds.
"""


def class_and_instance_setting(static_property, set_type_attribute):
    """The descriptor type of a setting read on the class and on each instance.

    ``static_property`` is the binding library's class-property type: its metaclass passes an
    assignment on the class itself to the descriptor instead of replacing it.
    ``set_type_attribute(cls, name, value)`` is the plain attribute assignment of a class.
    """

    class ClassAndInstanceSetting(static_property):
        def __init__(self, owner, name, get_class, set_class, get_instance, set_instance):
            super().__init__()
            self._owner, self._name = owner, name
            self._get_class, self._set_class = get_class, set_class
            self._get_instance, self._set_instance = get_instance, set_instance

        def __get__(self, obj, objtype=None):
            if obj is None:
                return self._get_class()
            return self._get_instance(obj)

        def __set__(self, obj, value):
            if not isinstance(obj, type):
                self._set_instance(obj, value)
            elif obj is self._owner:
                self._set_class(value)
            else:
                # A subclass that assigns the name gets an attribute of its own, as a class
                # attribute of a plain Python class would.
                set_type_attribute(obj, self._name, value)

    return ClassAndInstanceSetting


def install_init(cls, config):
    """Completes the C++ constructor with the list settings of the instance."""
    cxx_init = cls.__init__

    def __init__(self):
        cxx_init(self)
        self.NED, self.ma, self.orientation, self.FuelKg = self._initial_lists()
        self.control_mode = config.control_mode

    __init__.__doc__ = cxx_init.__doc__
    cls.__init__ = __init__
