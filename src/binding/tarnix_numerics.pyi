"""Numerical services for combinatorial specifications (type stubs)."""

from typing import Mapping, Optional

from tarnix.context import Context

class PanicException(BaseException):
    """An abort inside tarnix_numerics."""

def singularity(context: Context, direction: Optional[Mapping[str, float]] = None,
                digits: Optional[int] = None) -> str:
    """The dominant singularity of the primary class: exactly `digits` proven significant digits ('inf': none)."""

def mean_sizes(context: Context, parameters: Mapping[str, float]) -> dict[str, float]:
    """The mean size per variable of a Boltzmann object of the primary class at the parameters (nearest doubles)."""

def tune(context: Context, targets: Mapping[str, float],
         fixed: Optional[Mapping[str, float]] = None) -> dict[str, float]:
    """The parameters at which Boltzmann objects of the primary class have the target mean sizes."""

def tune_singular(context: Context, singular: str,
                  proportions: Optional[Mapping[str, float]] = None) -> dict[str, float]:
    """The parameters at the singularity where the other mean sizes keep the given proportions."""
