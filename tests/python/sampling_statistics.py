"""Statistics for the sampling tests: chi-square statistics and critical values.

The module seeds itself from the operating system, so every test draws different objects; each
threshold is the value that a correct sampler exceeds with probability 1e-6.
"""

import math

FAILURE_PROBABILITY = 1e-6


def _upper_regularized_gamma(a, x):
    """Q(a, x) = Gamma(a, x) / Gamma(a): a series below a + 1, a continued fraction above."""
    if x <= 0:
        return 1.0
    log_prefactor = -x + a * math.log(x) - math.lgamma(a)
    if x < a + 1:
        term = total = 1.0 / a
        denominator = a
        while abs(term) > abs(total) * 1e-17:
            denominator += 1
            term *= x / denominator
            total += term
        return 1.0 - total * math.exp(log_prefactor)
    # Lentz's method for the continued fraction.
    b = x + 1 - a
    c = 1e300
    d = 1 / b
    h = d
    for i in range(1, 100000):
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = 1 / d if d else 1e300
        c = b + an / c
        step = d * c
        h *= step
        if abs(step - 1) < 1e-16:
            break
    return math.exp(log_prefactor) * h


def chi_square_critical(degrees_of_freedom, probability=FAILURE_PROBABILITY):
    """The value that a chi-square variable exceeds with the given probability."""
    low, high = 0.0, 10.0 * degrees_of_freedom + 200.0
    for _ in range(200):
        middle = (low + high) / 2
        if _upper_regularized_gamma(degrees_of_freedom / 2, middle / 2) > probability:
            low = middle
        else:
            high = middle
    return low


def chi_square(counts, probabilities):
    """Pearson's statistic of observed counts against probabilities that sum to 1."""
    total = sum(counts)
    return sum((c - total * p) ** 2 / (total * p) for c, p in zip(counts, probabilities))


def normal_critical(probability=FAILURE_PROBABILITY):
    """The two-sided bound z with P(|N(0, 1)| > z) = probability."""
    return math.sqrt(chi_square_critical(1, probability))
