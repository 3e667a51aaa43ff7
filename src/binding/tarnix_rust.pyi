"""Exact counting, certified evaluation and Boltzmann sampling of unlabelled combinatorial classes
(type stubs)."""

from typing import Literal, Optional, Sequence

from tarnix.context import Context
from tarnix.parameter_values import ParameterValues

__all__ = [
    "RustContext",
    "build_rust_context_from_python",
    "RustParameterValues",
    "build_rust_parameter_values_from_python",
    "RustPoly",
    "RustSampler",
    "create_py_sampler",
]

class PanicException(BaseException):
    """An abort inside tarnix_rust (the class is not exported by name)."""

class RustContext:
    """Stores classes and atoms which are interrelated."""
    def py_enumerate(self, up_to: int) -> RustPoly:
        """Perform enumeration of the primary class up to the given number of terms."""

class RustParameterValues: ...

class RustPoly:
    """Wraps a multivariate polynomial with exact integer coefficients."""
    def is_univariate(self) -> bool: ...
    def get_computed_up_to(self) -> int: ...
    def variable_order(self) -> list[str]: ...
    def py_get_univariate_order(self) -> int: ...
    def py_get_coefficients_univariate(self) -> list[str]: ...
    def py_get_coefficients_multivariate(self) -> list[tuple[list[int], str]]: ...

class RustSampler:
    """The sampler is instantiated with a set of parameters, from which a sampler node is
    constructed for each class."""
    def sample_py(self, amount: int, lower_bounds: Sequence[Optional[int]],
                  upper_bounds: Sequence[Optional[int]]) -> list[list[int]]:
        """Sampling interface for the Python bindings"""
    def seed(self, seed: Optional[int]) -> None:
        """Fixes the random numbers of the following sample_py calls (None: fresh ones)."""

def build_rust_context_from_python(py_context: Context) -> RustContext: ...
def build_rust_parameter_values_from_python(py_parameter_values: ParameterValues) -> RustParameterValues: ...
def create_py_sampler(context: RustContext, parameters: RustParameterValues) -> RustSampler: ...
def set_messages(shown: object) -> bool:
    """Shows (True) or drops (False) the samplers' lines on sys.stdout; returns the previous setting."""
def write_objects(context: RustContext, traces: Sequence[Sequence[int]],
                  format: Optional[Literal["text", "json"]] = None) -> list[str]:
    """The objects of the traces, one str each: format_object's text ('text', the default) or the
    JSON form of tarnix.object_output ('json')."""
def write_lines(context: RustContext, traces: Sequence[Sequence[int]],
                format: Optional[Literal["text", "json"]] = None) -> bytes:
    """The same texts as write_objects, as the lines of one bytes object."""
