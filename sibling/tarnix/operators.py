"""`a + b` for a union and `a * b` for a product of specification nodes."""


class Combinable:
    """Gives specification nodes the two operators. Chains flatten: a + b + c is one union."""

    __slots__ = ()

    def __add__(self, other):
        from tarnix.spec import Union

        return _combined(Union, self, other)

    def __radd__(self, other):
        from tarnix.spec import Union

        return _combined(Union, other, self)

    def __mul__(self, other):
        from tarnix.spec import Product

        return _combined(Product, self, other)

    def __rmul__(self, other):
        from tarnix.spec import Product

        return _combined(Product, other, self)


def _combined(kind, left, right):
    node = kind(*_parts(left, kind), *_parts(right, kind))
    node._from_operator = True
    return node


def _parts(node, kind):
    # Only operands built by the operator itself are flattened: Union(a, b) written out stays one
    # child, so a + Union(a, b) keeps the structure the user wrote.
    if type(node) is kind and node._from_operator:
        return node.children
    return (node,)
