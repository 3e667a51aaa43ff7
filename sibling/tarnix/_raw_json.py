"""A context handed to the module as a JSON text exactly as it stands, unparsed.

Python's JSON reader gives up on texts nested more deeply than its recursion limit allows, while
the module's reader takes them (up to its own nesting limit, which it reports as an error). The
command line passes such a file on as its text, so that the module reads and judges it. Tests use
the same context to feed the module's reader texts that no document serialises to.

Not part of the package's interface.
"""

from tarnix.context import Context


class RawJsonContext(Context):
    """A context whose serialisation is exactly `text`, unchecked: any object is handed over as it
    is, even one that is not a str.

    Python does not read the text, so the context shows no variables, atoms or classes.
    """

    def __init__(self, text):
        super().__init__(None)
        self.text = text

    def to_json(self, indent=None):
        return self.text

    def __repr__(self):
        return f"RawJsonContext({self.text!r:.60})"
