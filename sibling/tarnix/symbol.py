"""Variables: the formal parameters that mark sizes."""

from dataclasses import dataclass

from tarnix.operators import Combinable


@dataclass(frozen=True)
class Variable(Combinable):
    """A variable of the generating functions, named by its key.

    In a definition a variable stands for its atom: of size 1 in itself unless an atom with the
    same key is declared.
    """

    key: str

    def __post_init__(self):
        if not isinstance(self.key, str):
            raise TypeError(f"a variable's key must be a str, not {type(self.key).__name__}")

    def __str__(self) -> str:
        return self.key
