"""A naive, independent reference for counting: plain substitution on truncated series.

Series are dicts {exponent tuple: Fraction} truncated at a total degree. Every class equation
C = G(C) is iterated from zero (all classes at once) until nothing changes. This is slow and
simple on purpose: it shares no code and no algorithm with the module's Newton iteration.
"""

from fractions import Fraction
from math import gcd
from itertools import product as cartesian


class Series:
    def __init__(self, nvars, order, terms=None):
        self.nvars = nvars
        self.order = order
        self.terms = {e: c for e, c in (terms or {}).items() if c != 0 and sum(e) <= order}

    @classmethod
    def constant(cls, nvars, order, value):
        return cls(nvars, order, {(0,) * nvars: Fraction(value)})

    @classmethod
    def monomial(cls, nvars, order, exponents):
        return cls(nvars, order, {tuple(exponents): Fraction(1)})

    def __add__(self, other):
        terms = dict(self.terms)
        for e, c in other.terms.items():
            terms[e] = terms.get(e, 0) + c
        return Series(self.nvars, self.order, terms)

    def __neg__(self):
        return Series(self.nvars, self.order, {e: -c for e, c in self.terms.items()})

    def __sub__(self, other):
        return self + (-other)

    def __mul__(self, other):
        if isinstance(other, (int, Fraction)):
            return Series(self.nvars, self.order, {e: c * other for e, c in self.terms.items()})
        terms = {}
        for e1, c1 in self.terms.items():
            d1 = sum(e1)
            for e2, c2 in other.terms.items():
                if d1 + sum(e2) > self.order:
                    continue
                e = tuple(a + b for a, b in zip(e1, e2))
                terms[e] = terms.get(e, 0) + c1 * c2
        return Series(self.nvars, self.order, terms)

    def power(self, k):
        result = Series.constant(self.nvars, self.order, 1)
        for _ in range(k):
            result = result * self
        return result

    def inverse(self):
        """1/(c0 + R) = (1/c0) * sum_k (-R/c0)^k; R has no constant term."""
        zero = (0,) * self.nvars
        c0 = self.terms.get(zero, 0)
        if c0 == 0:
            raise ZeroDivisionError("no constant term")
        rest = Series(self.nvars, self.order, {e: c for e, c in self.terms.items() if e != zero})
        step = rest * Fraction(-1, 1) * (Fraction(1) / c0)
        result = Series.constant(self.nvars, self.order, 1)
        term = Series.constant(self.nvars, self.order, 1)
        for _ in range(self.order):
            term = term * step
            result = result + term
        return result * (Fraction(1) / c0)

    def powers_substituted(self, k):
        """Every variable v replaced by v^k (k = 0 puts 1 everywhere)."""
        terms = {}
        for e, c in self.terms.items():
            f = tuple(a * k for a in e)
            if sum(f) <= self.order:
                terms[f] = terms.get(f, 0) + c
        return Series(self.nvars, self.order, terms)

    def __eq__(self, other):
        return self.terms == other.terms


def _binomial(top, i):
    """The generalised binomial coefficient top choose i, for any integer top."""
    value = Fraction(1)
    for j in range(i):
        value = value * (top - j) / (j + 1)
    return value


def _phi(n):
    return sum(1 for j in range(1, n + 1) if gcd(j, n) == 1)


def unordered_collections(kind, a, lowest, highest, ak):
    """Multisets or power sets of a's objects with lowest..highest components, by the product over
    the monomials x^m of a: (1 - u x^m)^(-a_m) for multisets, (1 + u x^m)^(a_m) for power sets,
    the components counted by u (a form independent of the module's exponential)."""
    nvars, order = a.nvars, a.order
    if highest is None:
        highest = order  # every component has total degree >= 1 here
    # Polynomials in u with series coefficients: {k: Series}.
    product_ = {0: Series.constant(nvars, order, 1)}
    for m, c in a.terms.items():
        factor = {}
        for i in range(highest + 1):
            if sum(m) * i > order and sum(m) > 0:
                break
            coefficient = _binomial(-c, i) * (-1) ** i if kind == "multiset" else _binomial(c, i)
            if coefficient:
                factor[i] = Series(nvars, order, {tuple(e * i for e in m): coefficient})
        result = {}
        for k1, s1 in product_.items():
            for k2, s2 in factor.items():
                if k1 + k2 <= highest:
                    result[k1 + k2] = result.get(k1 + k2, Series(nvars, order)) + s1 * s2
        product_ = result
    total = Series(nvars, order)
    for k in range(lowest, highest + 1):
        total = total + product_.get(k, Series(nvars, order))
    return total


def cycles(a, lowest, highest, ak):
    """Cycles of lowest..highest components: (1/k) sum_{d | k} phi(d) a(x^d)^(k/d) for each k."""
    lowest = max(lowest, 1)
    if highest is None:
        highest = a.order
    total = Series(a.nvars, a.order)
    for k in range(lowest, highest + 1):
        for d in range(1, k + 1):
            if k % d == 0:
                total = total + ak(d).power(k // d) * Fraction(_phi(d), k)
    return total


def bracelets(a, lowest, highest, ak):
    """Bracelets of lowest..highest components: for each k, half the cycles' sum and half the
    average over the k reflections, a(x) a(x^2)^((k-1)/2) for odd k, (a(x^2)^(k/2) +
    a(x)^2 a(x^2)^(k/2 - 1)) / 2 for even k (the reflections' fixed words, by their cycles)."""
    lowest = max(lowest, 1)
    if highest is None:
        highest = a.order
    total = cycles(a, lowest, highest, ak) * Fraction(1, 2)
    a2 = ak(2)
    for k in range(lowest, highest + 1):
        if k % 2:
            total = total + a * a2.power((k - 1) // 2) * Fraction(1, 2)
        else:
            total = total + (a2.power(k // 2) + a.power(2) * a2.power(k // 2 - 1)) * Fraction(1, 4)
    return total


def _constraint(node):
    lower = node.get("constraint_lower")
    upper = node.get("constraint_upper")
    exact = node.get("constraint_exact")
    if exact is not None:
        return exact, exact
    return lower, upper


class Reference:
    """Counts the classes of a JSON specification document (as a dict) up to a total degree."""

    def __init__(self, document, order):
        self.variables = list(document["variables"])
        self.nvars = len(self.variables)
        self.order = order
        self.atoms = {}
        for atom in document.get("atoms", []):
            self.atoms[atom["key"]] = [int(atom["size"].get(v, 0)) for v in self.variables]
        for i, v in enumerate(self.variables):
            self.atoms.setdefault(v, [1 if j == i else 0 for j in range(self.nvars)])
        self.classes = dict(document["classes"])

    def zero(self):
        return Series(self.nvars, self.order)

    def one(self):
        return Series.constant(self.nvars, self.order, 1)

    def evaluate(self, node, values, power=1):
        """The series of a node at the power-th powers of the variables."""
        if isinstance(node, str):
            if node in self.atoms:
                return Series.monomial(self.nvars, self.order, [s * power for s in self.atoms[node]])
            return values[node].powers_substituted(power)
        if isinstance(node, list):
            if len(node) == 1:
                return self.evaluate(node[0], values, power)
            total = self.zero()
            for child in node:
                total = total + self.evaluate(child, values, power)
            return total
        kind = node["type"].lower()
        children = node["children"]
        if kind == "union":
            return self.evaluate(children, values, power) if len(children) != 1 else \
                self.evaluate(children[0], values, power)
        if kind == "product":
            result = self.one()
            for child in children:
                result = result * self.evaluate(child, values, power)
            return result
        if kind == "difference":
            return self.evaluate(children[0], values, power) - self.evaluate(children[1], values, power)
        child = children[0]
        lower, upper = _constraint(node)
        a = self.evaluate(child, values, power)
        if kind == "sequence":
            if lower is None and upper is None:
                return (self.one() - a).inverse()
            if upper is None:
                head = self.zero()
                for j in range(lower):
                    head = head + a.power(j)
                return (self.one() - a).inverse() - head
            total = self.zero()
            for j in range(lower or 0, upper + 1):
                total = total + a.power(j)
            return total
        ak = lambda j: self.evaluate(child, values, power * j)
        if kind == "diagonal":
            total = self.zero()
            top = upper if upper is not None else self.order
            for j in range(lower or 0, top + 1):
                total = total + ak(j)
            return total
        if kind == "cycle":
            return cycles(a, lower or 0, upper, ak)
        if kind == "bracelet":
            return bracelets(a, lower or 0, upper, ak)
        return unordered_collections(kind, a, lower or 0, upper, ak)

    def solve(self, max_rounds=None):
        values = {name: self.zero() for name in self.classes}
        limit = max_rounds or (self.order + 2) * (len(self.classes) + 2) + 10
        for _ in range(limit):
            new = {name: self.evaluate(node, values) for name, node in self.classes.items()}
            if new == values:
                return values
            values = new
        raise RuntimeError("the reference iteration did not settle")


def count(document, order):
    """{exponent tuple: int} of the primary class, all terms of total degree <= order."""
    values = Reference(document, order).solve()
    primary = next(iter(document["classes"]))
    result = {}
    for e, c in values[primary].terms.items():
        assert c.denominator == 1, f"non-integer coefficient {c} at {e}"
        result[e] = int(c)
    return result


def count_univariate(document, order):
    terms = count(document, order)
    return [terms.get((n,), 0) for n in range(order + 1)]
