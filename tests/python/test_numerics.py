"""tarnix_numerics: dominant singularities, mean sizes and tuning, against closed forms and sampling.

Every expected value is computed here independently of the module: singularities of quadratic
systems in exact or 60-digit decimal arithmetic, mean sizes x C'(x)/C(x) from the closed forms of
the generating functions, and the law of sampled mean sizes from the exact moment generating
function of plane trees.
"""

import math
from decimal import Decimal, localcontext
from fractions import Fraction

import pytest

import tarnix_numerics
import tarnix_rust
from tarnix import Context, ParameterValues, Variable, load_context

from sampling_statistics import FAILURE_PROBABILITY
from test_standin import example


def prod(*children):
    return {"type": "product", "children": list(children)}


def seq(child, **constraint):
    return {"type": "sequence", "children": [child], **constraint}


PLANE_TREES = load_context(example("plane_trees"))                # T = z SEQ(T)
BINARY_BY_INTERNAL_NODES = load_context(example("binary_trees"))  # B = 1 + z B^2 (the leaf has size 0)
MOTZKIN = load_context(example("motzkin"))                        # M = z + z M + z M^2
TREES_BY_LEAVES = load_context(example("trees_by_leaves"))        # T = z u + z T / (1 - T)
NECKLACES = load_context(example("necklaces"))                    # cycles of 1 to 4 beads: finite
BINARY_BY_NODES = Context({"variables": ["z"], "classes": {"B": ["z", prod("z", "B", "B")]}})   # B = z + z B^2
# Words on {a, b} with the a's counted by u: W = 1 / (1 - z - z u).
MARKED_WORDS = Context({"variables": ["z", "u"],
                        "atoms": [{"key": "a", "size": {"z": 1, "u": 1}}, {"key": "b", "size": {"z": 1}}],
                        "classes": {"W": seq(["a", "b"])}})
WORDS = load_context(example("words"))                            # W = 1 / (1 - 2z)


# ---- Proven digits -------------------------------------------------------------------------------

def assert_proven_digits(text, exact, digits):
    """`text` holds exactly `digits` significant digits and lies within one unit of its last digit
    of `exact` (a Fraction or Decimal)."""
    number = Decimal(text)
    significant = number.as_tuple().digits
    assert len(significant) == digits, f"{text}: {len(significant)} significant digits, {digits} asked for"
    unit = Fraction(10) ** number.as_tuple().exponent
    error = abs(Fraction(number) - Fraction(exact))
    assert error < unit, f"{text} is {float(error / unit):.3g} units of its last digit from the exact value"


@pytest.mark.parametrize("context, rho", [
    pytest.param(BINARY_BY_NODES, Fraction(1, 2), id="binary trees B = z + zB^2"),
    pytest.param(BINARY_BY_INTERNAL_NODES, Fraction(1, 4), id="binary trees B = 1 + zB^2"),
    pytest.param(PLANE_TREES, Fraction(1, 4), id="plane trees"),
    pytest.param(MOTZKIN, Fraction(1, 3), id="Motzkin trees"),
    pytest.param(WORDS, Fraction(1, 2), id="words"),
])
@pytest.mark.parametrize("digits", [None, 1, 2, 17, 30, 75, 100])
def test_singularities_match_closed_forms(context, rho, digits):
    text = tarnix_numerics.singularity(context, digits=digits)
    assert_proven_digits(text, rho, 17 if digits is None else digits)


# Trees whose subtrees at a node are distinct, T = z PSET(T) = z exp(T(z) - T(z^2)/2 + T(z^3)/3 - ...):
# at the singularity dT/dz diverges where the right side's derivative in T reaches 1, that is T = 1,
# so rho = exp(-1 + T(rho^2)/2 - T(rho^3)/3 + ...), a fixed point whose terms are far inside the
# domain: the counting series summed there.
IDENTITY_TREES = Context({"variables": ["z"], "classes": {"T": prod("z", {"type": "powerset", "children": ["T"]})}})


def rho_of_identity_trees(digits):
    counts = [int(c) for c in tarnix_rust.build_rust_context_from_python(IDENTITY_TREES)
              .py_enumerate(8 * digits).py_get_coefficients_univariate()]
    with localcontext() as context:
        context.prec = digits + 20
        tiny = Decimal(10) ** -(digits + 15)

        def value(x):   # T(x) for x <= 0.16: the terms fall like 0.4^n
            total, power = Decimal(0), Decimal(1)
            for count in counts:
                total += count * power
                power *= x
            return total

        rho, previous = Decimal("0.4"), Decimal(0)
        while abs(rho - previous) > tiny:   # a contraction by about 1/4 per round
            previous, exponent, j = rho, Decimal(-1), 2
            while True:
                term = value(rho ** j) / j
                if term < tiny:
                    break
                exponent += term if j % 2 == 0 else -term
                j += 1
            rho = exponent.exp()
        return Fraction(rho)


@pytest.mark.parametrize("digits", [5, 20, 50])
def test_the_singularity_of_a_class_with_power_sets_is_proven(digits):
    assert_proven_digits(tarnix_numerics.singularity(IDENTITY_TREES, {"z": 1}, digits), rho_of_identity_trees(digits),
                         digits)


# C = SEQ(B) with B = z + z B: B = z / (1 - z) reaches 1 at z = 1/2, a pole of C = (1 - z) / (1 - 2z).
SEQUENCE_OF_A_RECURSIVE_CLASS = Context({"variables": ["z"], "classes": {"C": seq("B"), "B": ["z", prod("z", "B")]}})
# C = SEQ(z + z^2): 1 - z - z^2 = 0 at the golden ratio minus 1.
SEQUENCE_OF_ONE_OR_TWO = Context({"variables": ["z"], "classes": {"C": seq("B"), "B": ["z", prod("z", "z")]}})
with localcontext() as golden_context:
    golden_context.prec = 80
    GOLDEN = (Decimal(5).sqrt() - 1) / 2


@pytest.mark.parametrize("context, digits, text", [
    # At a pole the jacobian's spectral radius stays below 1: 1 - B crossing 0 proves the upper end.
    (SEQUENCE_OF_A_RECURSIVE_CLASS, 10, "0.5000000000"),
    (SEQUENCE_OF_A_RECURSIVE_CLASS, 1, "0.5"),
    (SEQUENCE_OF_ONE_OR_TWO, 3, "0.618"),
    (SEQUENCE_OF_ONE_OR_TWO, 1, "0.6"),
])
def test_poles_of_sequences_print_exactly_the_digits_asked_for(context, digits, text):
    assert tarnix_numerics.singularity(context, digits=digits) == text


def test_poles_of_sequences_to_many_digits():
    assert_proven_digits(tarnix_numerics.singularity(SEQUENCE_OF_ONE_OR_TWO, digits=60), GOLDEN, 60)
    assert_proven_digits(tarnix_numerics.singularity(SEQUENCE_OF_A_RECURSIVE_CLASS, digits=60), Fraction(1, 2), 60)


# T = z + z T + U, U = u + 3 z U: along (1, 0) U vanishes and T = t / (1 - t) converges up to t = 1,
# while U alone diverges from z = 1/3 for any u > 0.
WITH_A_VANISHING_CLASS = Context({"variables": ["z", "u"], "classes": {
    "T": ["z", prod("z", "T"), "U"], "U": ["u", prod("z", "U"), prod("z", "U"), prod("z", "U")]}})


def test_classes_that_vanish_along_the_direction_leave_the_singularity_alone():
    assert tarnix_numerics.singularity(WITH_A_VANISHING_CLASS, {"z": 1, "u": 0}, 10) == "1.000000000"
    # With u > 0, U's singularity at z = 1/3 comes first.
    assert tarnix_numerics.singularity(WITH_A_VANISHING_CLASS, {"z": 1, "u": 1}, 10) == "0.3333333333"
    # The values themselves exist past 1/3 along (1, 0): T(1/2, 0) = 1, mean size 1 / (1 - z) = 2.
    assert tarnix_numerics.mean_sizes(WITH_A_VANISHING_CLASS, {"z": 0.5, "u": 0.0}) == {"z": 2.0, "u": 0.0}


def test_a_singularity_the_proofs_cannot_reach_is_an_error():
    # P = z + u SEQ(B), B = z + z B, along (1, 0): P = t has no singularity there, but the values
    # proven for P include those of SEQ(B), which diverge from t = 1/2 on. No point above 1/2 can
    # be proven outside, so no digits are printed.
    context = Context({"variables": ["z", "u"], "classes": {"P": ["z", prod("u", "C")], "C": seq("B"),
                                                           "B": ["z", prod("z", "B")]}})
    with pytest.raises(ValueError, match="The dominant singularity of P cannot be proven to 10 digits: no point "
                                         "above it could be proven outside the domain"):
        tarnix_numerics.singularity(context, {"z": 1, "u": 0}, 10)


def rho_of_trees_by_leaves(z, u):
    """Along the direction (z, u): the singular point of T = zu + zT/(1 - T) has T = 1 - sqrt(z)
    and z u = (1 - sqrt(z))^2; at t (z, u): sqrt(z u) t + sqrt(z t) = 1, a quadratic in sqrt(t)."""
    with localcontext() as decimal:
        decimal.prec = 60
        a, b = (Decimal(z) * Decimal(u)).sqrt(), Decimal(z).sqrt()
        root = (-b + (b * b + 4 * a).sqrt()) / (2 * a)
        return +(root * root)


def rho_of_marked_words(z, u):
    """Along (z, u): the divisor 1 - tz - t^2 z u of W vanishes."""
    with localcontext() as decimal:
        decimal.prec = 60
        a, b = Decimal(z) * Decimal(u), Decimal(z)
        return +((-b + (b * b + 4 * a).sqrt()) / (2 * a))


@pytest.mark.parametrize("context, rho, z, u", [
    (TREES_BY_LEAVES, rho_of_trees_by_leaves, 1.0, 1.0),      # (3 - sqrt 5) / 2
    (TREES_BY_LEAVES, rho_of_trees_by_leaves, 0.3, 0.7),
    (TREES_BY_LEAVES, rho_of_trees_by_leaves, 0.4905, 0.183),   # next to the tuned point below
    # Next to the singularity the doubles' solution falls between the two branches of the system.
    (TREES_BY_LEAVES, rho_of_trees_by_leaves, 0.5, 0.2),
    # The parameters tuned for 1000 nodes and 300 leaves: rho = 1.000001...
    (TREES_BY_LEAVES, rho_of_trees_by_leaves, 0.49049049048643645, 0.18306122449484527),
    (MARKED_WORDS, rho_of_marked_words, 1.0, 1.0),   # the golden ratio - 1
    (MARKED_WORDS, rho_of_marked_words, 0.6930693069521163, 0.4285714285261684),
])
def test_singularities_along_directions_match_closed_forms(context, rho, z, u):
    text = tarnix_numerics.singularity(context, {"z": z, "u": u}, 30)
    assert_proven_digits(text, rho(z, u), 30)
    # The default direction weighs every variable 1.
    if z == u == 1.0:
        assert tarnix_numerics.singularity(context, None, 30) == text


def test_a_finite_class_has_no_singularity():
    assert tarnix_numerics.singularity(NECKLACES) == "inf"


# ---- Tuning at the singularity -------------------------------------------------------------------

def singular_point_of_trees_by_leaves(proportion):
    """T = zu + zT/(1 - T) is singular where T = 1 - sqrt(z) and zu = (1 - sqrt(z))^2, the surface
    Δ(z, u) = (1 - sqrt(z))^2 - zu = 0. Towards a point of it the proportion of leaves to nodes tends
    to u ∂Δ/∂u / (z ∂Δ/∂z) (the mean sizes grow along the normal of the surface in log coordinates);
    along the surface, with r = sqrt(z), that proportion decreases with r: bisection in 60 digits."""
    with localcontext() as decimal:
        decimal.prec = 60

        def leaves_per_node(r):   # along the surface u = (1 - r)^2 / r^2, z = r^2
            z, u = r * r, (1 - r) ** 2 / (r * r)
            d_z = -(1 - r) / r - u          # ∂Δ/∂z
            d_u = -z                        # ∂Δ/∂u
            return (u * d_u) / (z * d_z)

        low, high = Decimal("0.01"), Decimal("0.99")
        for _ in range(200):
            middle = (low + high) / 2
            low, high = (middle, high) if leaves_per_node(middle) > proportion else (low, middle)
        r = (low + high) / 2
        return r * r, (1 - r) ** 2 / (r * r)


@pytest.mark.parametrize("proportion", [Fraction(1, 3), Fraction(1, 2), Fraction(1, 10)])
def test_tuning_at_the_singularity_with_proportions(proportion):
    tuned = tarnix_numerics.tune_singular(TREES_BY_LEAVES, "z", {"u": float(proportion)})
    z, u = singular_point_of_trees_by_leaves(Decimal(proportion.numerator) / proportion.denominator)
    assert tuned == {"z": pytest.approx(float(z), rel=1e-12), "u": pytest.approx(float(u), rel=1e-12)}
    # Inside the domain, next to the singular point: rho along the parameters is just above 1.
    rho = tarnix_numerics.singularity(TREES_BY_LEAVES, tuned, 17)
    assert_proven_digits(rho, rho_of_trees_by_leaves(tuned["z"], tuned["u"]), 17)
    assert 1 <= float(rho) < 1 + 1e-13


def test_a_third_of_the_nodes_are_leaves_at_z_4_9_and_u_1_4():
    tuned = tarnix_numerics.tune_singular(TREES_BY_LEAVES, "z", {"u": 1 / 3})
    assert tuned == {"z": pytest.approx(4 / 9, rel=1e-14), "u": pytest.approx(1 / 4, rel=1e-14)}


def test_tuning_one_variable_at_the_singularity():
    assert tarnix_numerics.tune_singular(PLANE_TREES, "z") == {"z": pytest.approx(0.25, rel=1e-15)}
    assert tarnix_numerics.tune_singular(PLANE_TREES, "z")["z"] < 0.25


@pytest.mark.parametrize("call, error, message", [
    (lambda: tarnix_numerics.tune_singular(TREES_BY_LEAVES, "z"), ValueError,
     "variable u needs a proportion of the mean size of z"),
    (lambda: tarnix_numerics.tune_singular(TREES_BY_LEAVES, "q", {"u": 0.5}), ValueError,
     "argument 'singular': unknown variable q"),
    (lambda: tarnix_numerics.tune_singular(TREES_BY_LEAVES, "z", {"z": 1, "u": 0.5}), ValueError,
     "variable z is the singular one and has a proportion"),
    (lambda: tarnix_numerics.tune_singular(TREES_BY_LEAVES, 1, {"u": 0.5}), TypeError,
     "argument 'singular': expected a variable name, not 'int'"),
    (lambda: tarnix_numerics.tune_singular(TREES_BY_LEAVES, "z", {"u": -1}), ValueError,
     "A proportion of mean sizes must be a positive number, not -1.000000"),
])
def test_tuning_at_the_singularity_refuses_bad_requests(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


def test_proportions_no_singular_point_has_are_value_errors():
    # A tree has fewer leaves than nodes (but for the single leaf): twice as many is impossible.
    with pytest.raises(ValueError, match="No point of the singular surface of T gives the proportions"):
        tarnix_numerics.tune_singular(TREES_BY_LEAVES, "z", {"u": 2.0})


# ---- Mean sizes ----------------------------------------------------------------------------------

def plane_tree_mean(x):
    # T = (1 - s) / 2, s = sqrt(1 - 4x): T' = 1/s, x T'/T = 2x / (s (1 - s)).
    s = math.sqrt(1 - 4 * x)
    return 2 * x / (s * (1 - s))


def binary_tree_mean(x):
    # B = (1 - s) / (2x) = 1 + x B^2: B' = B^2 / (1 - 2xB) = B^2 / s, so x B'/B = x B / s.
    s = math.sqrt(1 - 4 * x)
    return (1 - s) / (2 * s)


def motzkin_mean(x):
    # M = (1 - x - r) / (2x), r = sqrt((1 - x)^2 - 4x^2); from M = x (1 + M + M^2):
    # M' = (1 + M + M^2) / (1 - x - 2xM) = (M / x) / r.
    r = math.sqrt((1 - x) ** 2 - 4 * x * x)
    m = (1 - x - r) / (2 * x)
    return x * (m / x / r) / m


def trees_by_leaves_means(z, u):
    # T^2 + (z - zu - 1) T + zu = 0; implicit derivatives in z and u.
    b = z - z * u - 1
    t = (-b - math.sqrt(b * b - 4 * z * u)) / 2
    derivative = 2 * t + b
    t_z = -(t * (1 - u) + u) / derivative
    t_u = -(z - z * t) / derivative
    return {"z": z * t_z / t, "u": u * t_u / t}


@pytest.mark.parametrize("context, mean, x", [
    (PLANE_TREES, plane_tree_mean, 0.05),
    (PLANE_TREES, plane_tree_mean, 0.2),
    (PLANE_TREES, plane_tree_mean, 0.2499),
    (BINARY_BY_INTERNAL_NODES, binary_tree_mean, 0.1),
    (BINARY_BY_INTERNAL_NODES, binary_tree_mean, 0.24999),
    (MOTZKIN, motzkin_mean, 0.2),
    (MOTZKIN, motzkin_mean, 0.3333),
])
def test_mean_sizes_match_closed_forms(context, mean, x):
    assert tarnix_numerics.mean_sizes(context, {"z": x}) == {"z": pytest.approx(mean(x), rel=1e-9)}


@pytest.mark.parametrize("k", range(1, 13))
def test_mean_sizes_are_the_nearest_doubles_next_to_a_pole(k):
    # C = (1 - z) / (1 - 2z): x C'/C = -z / (1 - z) + 2z / (1 - 2z), at z = (1 - 10^-k) / 2 as a double.
    z = (1 - 10 ** -k) / 2
    exact = -Fraction(z) / (1 - Fraction(z)) + 2 * Fraction(z) / (1 - 2 * Fraction(z))
    assert tarnix_numerics.mean_sizes(SEQUENCE_OF_A_RECURSIVE_CLASS, {"z": z}) == {"z": float(exact)}


@pytest.mark.parametrize("target", [10, 1e3, 1e5, 1e7])
def test_tuning_next_to_a_pole(target):
    # C = (1 - z) / (1 - 2z): the means grow like 1 / (1 - 2z) next to the pole, where the values
    # are proven at every distance.
    z = tarnix_numerics.tune(SEQUENCE_OF_A_RECURSIVE_CLASS, {"z": target})["z"]
    exact = -Fraction(z) / (1 - Fraction(z)) + 2 * Fraction(z) / (1 - 2 * Fraction(z))
    # One unit in the last place of z moves a mean of 10^7 by about 10^-8 of itself.
    assert float(exact) == pytest.approx(target, rel=1e-7)


@pytest.mark.parametrize("z, u", [(0.3, 0.5), (0.1, 7.0), (0.6930693069521163, 0.4285714285261684)])
def test_mean_sizes_in_two_variables_are_the_nearest_doubles(z, u):
    # W = 1 / (1 - z - z u): E_z = (z + z u) / (1 - z - z u), E_u = z u / (1 - z - z u).
    z_, u_ = Fraction(z), Fraction(u)
    divisor = 1 - z_ - z_ * u_
    assert tarnix_numerics.mean_sizes(MARKED_WORDS, {"z": z, "u": u}) == {
        "z": float((z_ + z_ * u_) / divisor), "u": float(z_ * u_ / divisor)}


@pytest.mark.parametrize("z, u", [(0.2, 1.0), (0.5, 0.1), (0.4, 0.2)])
def test_mean_sizes_in_two_variables_match_closed_forms(z, u):
    expected = trees_by_leaves_means(z, u)
    assert tarnix_numerics.mean_sizes(TREES_BY_LEAVES, {"z": z, "u": u}) == pytest.approx(expected, rel=1e-9)


# ---- Tuning --------------------------------------------------------------------------------------

@pytest.mark.parametrize("context, mean", [
    (PLANE_TREES, plane_tree_mean), (BINARY_BY_INTERNAL_NODES, binary_tree_mean), (MOTZKIN, motzkin_mean),
])
@pytest.mark.parametrize("target", [10, 100, 1000])
def test_tuned_parameters_give_the_target_mean_sizes(context, mean, target):
    tuned = tarnix_numerics.tune(context, {"z": target})
    assert abs(tarnix_numerics.mean_sizes(context, tuned)["z"] - target) < 1e-6
    assert mean(tuned["z"]) == pytest.approx(target, rel=1e-9)   # by the closed form too


def test_tuning_two_variables():
    targets = {"z": 1000, "u": 300}
    tuned = tarnix_numerics.tune(TREES_BY_LEAVES, targets)
    assert tarnix_numerics.mean_sizes(TREES_BY_LEAVES, tuned) == pytest.approx(targets, rel=1e-9)
    assert trees_by_leaves_means(tuned["z"], tuned["u"]) == pytest.approx(targets, rel=1e-9)


# Words on {a, b, c} with the a's counted by u and the b's by v: W = 1 / (1 - z - z u - z v), so that
# E_z = s / (1 - s) with s = z (1 + u + v), E_u = z u / (1 - s), E_v = z v / (1 - s): the exact
# parameters are z = (N_z - N_u - N_v) / (1 + N_z), u = N_u / (N_z - N_u - N_v), v likewise.
THREE_LETTER_WORDS = Context({"variables": ["z", "u", "v"],
                              "atoms": [{"key": "a", "size": {"z": 1, "u": 1}}, {"key": "b", "size": {"z": 1, "v": 1}},
                                        {"key": "c", "size": {"z": 1}}],
                              "classes": {"W": seq(["a", "b", "c"])}})


def three_letter_means(z, u, v):
    s = z * (1 + u + v)
    return {"z": s / (1 - s), "u": z * u / (1 - s), "v": z * v / (1 - s)}


@pytest.mark.parametrize("n", [10, 1000, 10**6])
@pytest.mark.parametrize("shares", [(Fraction(1, 3), Fraction(1, 3)), (Fraction(1, 10), Fraction(1, 2))])
def test_tuning_three_variables_against_the_exact_parameters(n, shares):
    targets = {"z": Fraction(n), "u": n * shares[0], "v": n * shares[1]}
    rest = targets["z"] - targets["u"] - targets["v"]
    exact = {"z": rest / (1 + targets["z"]), "u": targets["u"] / rest, "v": targets["v"] / rest}
    tuned = tarnix_numerics.tune(THREE_LETTER_WORDS, {key: float(value) for key, value in targets.items()})
    assert tuned == pytest.approx({key: float(value) for key, value in exact.items()}, rel=1e-12)
    # The exact means at the answer, within twice the floor (their change over half a unit in the
    # last place of every parameter) or 1e-12.
    at = {key: Fraction(value) for key, value in tuned.items()}
    means = three_letter_means(**at)
    floor = {key: Fraction(0) for key in targets}
    for variable in at:
        moved = dict(at, **{variable: at[variable] + Fraction(math.ulp(tuned[variable])) / 2})
        for key, mean in three_letter_means(**moved).items():
            floor[key] += abs(mean - means[key])
    for key, target in targets.items():
        assert abs(means[key] - target) <= 2 * floor[key] + target / 10**12, (key, float(means[key] / target - 1))


def test_tuning_two_of_three_variables_with_the_third_fixed():
    # With v fixed: 1 - s = 1 / (1 + N_z), z u = N_u / (1 + N_z), so z (1 + v) = (N_z - N_u) / (1 + N_z).
    n_z, n_u, v = Fraction(1000), Fraction(300), Fraction(1, 2)
    exact = {"z": (n_z - n_u) / ((1 + n_z) * (1 + v)), "u": n_u * (1 + v) / (n_z - n_u), "v": v}
    tuned = tarnix_numerics.tune(THREE_LETTER_WORDS, {"z": 1000, "u": 300}, {"v": 0.5})
    assert tuned == pytest.approx({key: float(value) for key, value in exact.items()}, rel=1e-12)
    assert tuned["v"] == 0.5


# Rooted unordered trees, u marking the leaves: R = z u + z MSET(R, at least 1) (multisets: values at
# every power of the parameters).
ROOTED_BY_LEAVES = Context({"variables": ["z", "u"], "atoms": [{"key": "leaf", "size": {"z": 1, "u": 1}}],
                            "classes": {"R": ["leaf", prod("z", {"type": "multiset", "children": ["R"],
                                                                 "constraint_lower": 1})]}})


@pytest.mark.parametrize("targets", [{"z": 50, "u": 20}, {"z": 10**4, "u": 2500}])
def test_tuning_rooted_trees_by_nodes_and_leaves(targets):
    tuned = tarnix_numerics.tune(ROOTED_BY_LEAVES, targets)
    assert tarnix_numerics.mean_sizes(ROOTED_BY_LEAVES, tuned) == pytest.approx(targets, rel=1e-8)
    # The nodes alone, for leaves at the u found: the same z.
    alone = tarnix_numerics.tune(ROOTED_BY_LEAVES, {"z": targets["z"]}, {"u": tuned["u"]})
    assert alone["z"] == pytest.approx(tuned["z"], rel=1e-9)


# Trees whose nodes hold a collection of subtrees: T = z + z X(T) with X a multiset, cycle, power set
# or diagonal (values at the powers of the parameter, in doubles while searching, proven at the end).
# The power set's mean of 5 lies beyond the singularity of T = z + z exp(T), which is larger term by
# term: values there must not be refused.
@pytest.mark.parametrize("collection, target", [
    ({"type": "multiset", "children": ["T"]}, 5),
    ({"type": "multiset", "children": ["T"], "constraint_exact": 3}, 5),
    ({"type": "cycle", "children": ["T"]}, 5),
    ({"type": "powerset", "children": ["T"]}, 5),
    ({"type": "powerset", "children": ["T"], "constraint_upper": 3}, 5),
    ({"type": "diagonal", "children": ["T"], "constraint_exact": 2}, 5),
], ids=["multiset", "multiset of 3", "cycle", "power set", "power set of at most 3", "diagonal of 2"])
def test_tuning_every_collection_against_the_counts(collection, target):
    document = {"variables": ["z"], "classes": {"T": ["z", prod("z", collection)]}}
    tuned = tarnix_numerics.tune(Context(document), {"z": target})["z"]
    # The mean from the exact counts: at a mean of 5 the terms beyond 3000 weigh less than 1e-12.
    counts = [int(c) for c in tarnix_rust.build_rust_context_from_python(Context(document))
              .py_enumerate(3000).py_get_coefficients_univariate()]
    with localcontext() as context:
        context.prec = 40
        x, power, total, pointed = Decimal(tuned), Decimal(1), Decimal(0), Decimal(0)
        for n, count in enumerate(counts):
            total += count * power
            pointed += n * count * power
            power *= x
        assert float(pointed / total) == pytest.approx(target, rel=1e-9)


def test_tuning_with_a_fixed_value():
    tuned = tarnix_numerics.tune(TREES_BY_LEAVES, {"z": 100}, {"u": 2.0})
    assert tuned["u"] == 2.0
    assert trees_by_leaves_means(tuned["z"], 2.0)["z"] == pytest.approx(100, rel=1e-9)


def plane_tree_mean_bounds(x, amount, probability):
    """(low, high): a mean of `amount` plane tree sizes drawn at x lies below low, or above high,
    with probability at most `probability` each (Chernoff's bound with the exact moment generating
    function E[e^(lambda N)] = T(x e^lambda) / T(x), finite up to x e^lambda = 1/4)."""
    def log_tree(y):   # T(y) = (1 - s) / 2 = 2y / (1 + s), s = sqrt(1 - 4y): no cancellation
        return math.log(2 * y / (1 + math.sqrt(max(0.0, 1 - 4 * y))))

    def log_bound(level, lam):   # log P(mean >= level) <= amount (K(lam) - lam level) for lam > 0
        return amount * (log_tree(x * math.exp(lam)) - log_tree(x) - lam * level)

    def best(level, lo, hi):     # the bound is convex in lambda: ternary search
        for _ in range(200):
            a, b = lo + (hi - lo) / 3, hi - (hi - lo) / 3
            if log_bound(level, a) < log_bound(level, b):
                hi = b
            else:
                lo = a
        return log_bound(level, (lo + hi) / 2)

    def crossing(holds, lo, hi):   # where holds(level) changes between lo and hi
        for _ in range(200):
            middle = (lo + hi) / 2
            lo, hi = (middle, hi) if holds(middle) == holds(lo) else (lo, middle)
        return (lo + hi) / 2

    mean, target = plane_tree_mean(x), math.log(probability)
    high = crossing(lambda level: best(level, 0.0, math.log(1 / (4 * x))) <= target, mean, 100 * mean)
    low = crossing(lambda level: best(level, -50.0, 0.0) <= target, 1.0, mean)
    return low, high


@pytest.mark.parametrize("target, amount", [(10, 100_000), (100, 2000)])
def test_sampled_mean_sizes_at_the_tuned_parameter(target, amount):
    # Sizes of Boltzmann plane trees have a heavy right tail (variance about 2 E^3), so the bounds
    # come from the exact law of the mean, not from a normal approximation: a correct sampler at a
    # correct parameter leaves them with probability 1e-6 at most.
    tuned = tarnix_numerics.tune(PLANE_TREES, {"z": target})
    rust_context = tarnix_rust.build_rust_context_from_python(PLANE_TREES)
    values = tarnix_rust.build_rust_parameter_values_from_python(ParameterValues({Variable("z"): tuned["z"]}))
    sizes = [len(trace) for trace in tarnix_rust.create_py_sampler(rust_context, values).sample_py(amount, [0], [None])]
    low, high = plane_tree_mean_bounds(tuned["z"], amount, FAILURE_PROBABILITY / 2)
    tuning_error = abs(plane_tree_mean(tuned["z"]) - target)
    assert low - tuning_error <= sum(sizes) / amount <= high + tuning_error, (low, high)


def test_the_bounds_of_sampled_means_are_neither_loose_nor_too_tight():
    # For 100,000 trees of mean 10 (standard deviation of the mean 0.14), the bounds lie about five
    # standard deviations from the mean, more on the heavy side.
    low, high = plane_tree_mean_bounds(plane_tree_mean_inverse(10), 100_000, FAILURE_PROBABILITY / 2)
    assert 9.1 < low < 9.5 and 10.5 < high < 11.0, (low, high)


def plane_tree_mean_inverse(mean):
    # 2x / (s (1 - s)) = E with x = (1 - s^2) / 4: (1 + s) / (2 s) = E, s = 1 / (2E - 1).
    s = 1 / (2 * mean - 1)
    return (1 - s * s) / 4


@pytest.mark.parametrize("context, targets, message", [
    (PLANE_TREES, {"z": 0.5},
     "No parameters give objects of class T the mean sizes z = 0.5: the target lies below the least mean size"),
    (TREES_BY_LEAVES, {"z": 100, "u": 200},
     "No parameters give objects of class T the mean sizes z = 100, u = 200: no mix of parameters gives these "
     "proportions"),
    (PLANE_TREES, {"z": 1e300}, "No parameters give objects of class T the mean sizes z = 1e+300: the target needs "
                                "a parameter closer to the singularity than a 64-bit float can hold"),
    (PLANE_TREES, {"z": -3}, "A target mean size must be a positive number, not -3.000000"),
    (PLANE_TREES, {"z": math.nan}, "A target mean size must be a positive number, not nan"),
    # Every tree has a leaf, and only the one-node tree has as many leaves as nodes.
    (TREES_BY_LEAVES, {"z": 100, "u": 0.5}, "no mix of parameters gives these proportions"),
    (TREES_BY_LEAVES, {"z": 100, "u": 100}, "no mix of parameters gives these proportions"),
    (ROOTED_BY_LEAVES, {"z": 100, "u": 150}, "no mix of parameters gives these proportions"),
    (THREE_LETTER_WORDS, {"z": 100, "u": 60, "v": 60}, "no mix of parameters gives these proportions"),
])
def test_unreachable_targets_are_value_errors(context, targets, message):
    with pytest.raises(ValueError) as raised:
        tarnix_numerics.tune(context, targets)
    assert message in str(raised.value)


@pytest.mark.parametrize("call, error, message", [
    (lambda: tarnix_numerics.tune(PLANE_TREES, [10]), TypeError,
     "argument 'targets': expected a dict of variable names to numbers, not 'list'"),
    (lambda: tarnix_numerics.tune(PLANE_TREES, {"z": "10"}), TypeError, "argument 'targets': values must be numbers"),
    (lambda: tarnix_numerics.tune(PLANE_TREES, {1: 10}), TypeError, "argument 'targets': keys must be variable names"),
    (lambda: tarnix_numerics.tune("plane trees", {"z": 10}), TypeError, "tune expects tarnix.context.Context"),
    (lambda: tarnix_numerics.mean_sizes(PLANE_TREES, 0.2), TypeError,
     "argument 'parameters': expected a dict of variable names to numbers, not 'float'"),
    (lambda: tarnix_numerics.singularity(PLANE_TREES, digits="30"), TypeError,
     "argument 'digits': expected a non-negative integer"),
    (lambda: tarnix_numerics.tune(PLANE_TREES, {"q": 10}), ValueError, "argument 'targets': unknown variable q"),
    (lambda: tarnix_numerics.mean_sizes(PLANE_TREES, {"u": 0.1}), ValueError, "argument 'parameters': unknown variable u"),
    (lambda: tarnix_numerics.singularity(TREES_BY_LEAVES, {"y": 1}), ValueError, "argument 'direction': unknown variable y"),
    (lambda: tarnix_numerics.tune(TREES_BY_LEAVES, {"z": 10}), ValueError, "variable u needs a target or a fixed value"),
    (lambda: tarnix_numerics.tune(PLANE_TREES, {"z": 10}, {"z": 0.1}), ValueError,
     "variable z has both a target and a fixed value"),
    (lambda: tarnix_numerics.singularity(PLANE_TREES, digits=0), ValueError, "digits must lie in 1 ... 1000"),
    (lambda: tarnix_numerics.mean_sizes(PLANE_TREES, {"z": 0.3}), ValueError,
     "The parameters z = 0.3 lie outside the domain where the generating functions converge"),
    # Missing and extra arguments, as the interpreter words them.
    (lambda: tarnix_numerics.tune(PLANE_TREES), TypeError, "tune() missing 1 required positional argument: 'targets'"),
    (lambda: tarnix_numerics.mean_sizes(), TypeError,
     "mean_sizes() missing 2 required positional arguments: 'context' and 'parameters'"),
    (lambda: tarnix_numerics.singularity(PLANE_TREES, None, 5, 6), TypeError,
     "singularity() takes 3 positional arguments but 4 were given"),
    (lambda: tarnix_numerics.tune(PLANE_TREES, {"z": 10}, extra=1), TypeError,
     "tune() got an unexpected keyword argument 'extra'"),
])
def test_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message
