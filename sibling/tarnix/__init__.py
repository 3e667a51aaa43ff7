"""Write combinatorial specifications in Python and hand them to the tarnix_rust module.

Plane trees, T = z * SEQ(T), counted up to size 10 (the Catalan numbers):

>>> import tarnix_rust
>>> from tarnix import Context, Ref, Sequence, Variable, counting_sequence
>>> z = Variable("z")
>>> trees = Context.from_classes({"T": z * Sequence(Ref("T"))})
>>> poly = tarnix_rust.build_rust_context_from_python(trees).py_enumerate(10)
>>> counting_sequence(poly)
[0, 1, 1, 2, 5, 14, 42, 132, 429, 1430, 4862]
"""

from tarnix.context import Context, load_context
from tarnix.formatting import multivariate_terms
from tarnix.formatting import univariate_coefficients as counting_sequence
from tarnix.objects import Choice, Instance, format_object, object_from_trace, size_of, trace_from_object
from tarnix.parameter_values import ParameterValues
from tarnix.serialize import serialize_context_json
from tarnix.spec import (Atom, Bracelet, Cycle, Diagonal, Difference, Multiset, PowerSet, Product, Ref, Sequence,
                         Union)
from tarnix.symbol import Variable

__all__ = [
    "Atom", "Bracelet", "Choice", "Context", "Cycle", "Diagonal", "Difference", "Instance", "Multiset", "ParameterValues",
    "PowerSet", "Product", "Ref", "Sequence", "Union", "Variable", "counting_sequence", "format_object", "load_context",
    "multivariate_terms", "object_from_trace", "serialize_context_json", "size_of", "trace_from_object",
]
