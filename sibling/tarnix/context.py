"""A specification: variables, atoms and named classes."""


class Context:
    """Holds a specification as its JSON document (see tarnix.serialize)."""

    def __init__(self, document):
        self.document = document
