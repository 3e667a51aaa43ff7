"""Numeric values of the variables (the Boltzmann parameters)."""


class ParameterValues:
    """Maps each Variable to the number at which generating functions are evaluated."""

    def __init__(self, values=None):
        self.values = dict(values or {})
