"""Variables: the formal parameters that mark sizes."""

from dataclasses import dataclass


@dataclass(frozen=True)
class Variable:
    """A variable of the generating functions, named by its key."""

    key: str

    def __str__(self) -> str:
        return self.key
