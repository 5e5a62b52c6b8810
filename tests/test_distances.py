"""Hellinger distance and fidelity, and the discrete and continuous KL divergence."""

import math

import numpy as np
import pytest
import scipy.integrate
import scipy.stats

from vezoreri3.stateops import KL_divergence, hellinger_distance, hellinger_fidelity


def random_distribution(rng, keys):
    values = rng.random(len(keys))
    return dict(zip(keys, values / values.sum()))


def hellinger_closed_form(p, q):
    keys = set(p) | set(q)
    total = sum((math.sqrt(p.get(k, 0)) - math.sqrt(q.get(k, 0))) ** 2 for k in keys)
    return math.sqrt(total) / math.sqrt(2)


def bhattacharyya(p, q):
    return sum(math.sqrt(p[k] * q[k]) for k in set(p) & set(q))


def test_hellinger_matches_its_closed_form(rng):
    def random_keys():
        return rng.choice(12, size=rng.integers(1, 10), replace=False).tolist()

    for _ in range(20):
        p = random_distribution(rng, random_keys())
        q = random_distribution(rng, random_keys())
        d = hellinger_distance(p, q)
        assert d == pytest.approx(hellinger_closed_form(p, q), abs=1e-14)
        assert 0 <= d <= 1
        # 1 - d^2 is the Bhattacharyya coefficient.
        assert hellinger_fidelity(p, q) == pytest.approx(bhattacharyya(p, q) ** 2, abs=1e-14)
        as_strings = ({str(k): v for k, v in p.items()}, {str(k): v for k, v in q.items()})
        assert hellinger_distance(*as_strings) == pytest.approx(d, abs=1e-15)
        assert hellinger_fidelity(*as_strings) == pytest.approx(hellinger_fidelity(p, q), abs=1e-15)


@pytest.mark.parametrize(
    "p,q,distance",
    [
        ({0: 0.5, 1: 0.5}, {0: 0.5, 1: 0.5}, 0),
        ({0: 1}, {1: 1}, 1),
        ({0: 1}, {0: 0.5, 1: 0.5}, math.sqrt(2 - math.sqrt(2)) / math.sqrt(2)),
        ({"00": 0.5, "11": 0.5}, {"00": 0.5, "11": 0.5}, 0),
        ({-1: 1}, {-1: 1}, 0),  # signed keys
        ({"a": 0.5000004, "b": 0.5000004}, {"a": 0.5, "b": 0.5}, 0),  # renormalised
        ({0: 1 + 5e-7}, {0: 1}, 0),
    ],
)
def test_hellinger_closed_forms(p, q, distance):
    assert hellinger_distance(p, q) == pytest.approx(distance, abs=1e-15)
    assert hellinger_fidelity(p=p, q=q) == pytest.approx((1 - distance**2) ** 2, abs=1e-15)


HELLINGER_NEGATIVE = (
    "\nError: \t<Code Pos> Analysis hellinger_distance\n"
    "\t<Requestment>Probability vals should be no negative.\n"
    "\t<Problem> Here be negative numbers in the {} input probability distribution.\n"
)
HELLINGER_SUM = (
    "Error:\n\t<Code Pos> Analysis hellinger_distance\n"
    "\t<Request> Probability values'sum should be 1\n"
    "\t<Problem> Here, the probability values'sum of {} is not 1 using +- 1e-6 as tolerance \n"
)


@pytest.mark.parametrize("function", [hellinger_distance, hellinger_fidelity])
@pytest.mark.parametrize(
    "p,q,text",
    [
        ({0: -0.1, 1: 1.1}, {0: 1}, HELLINGER_NEGATIVE.format("first")),
        ({0: 0.9}, {0: -0.1, 1: 1.1}, HELLINGER_SUM.format("p")),  # p is tested first
        ({0: 1}, {0: 1.1, 1: -0.1}, HELLINGER_NEGATIVE.format("second")),
        ({"x": 1}, {"x": 1 + 2e-6}, "\n" + HELLINGER_SUM.format("q")),
        ({}, {0: 1}, HELLINGER_SUM.format("p")),
    ],
)
def test_hellinger_failure_texts(function, p, q, text):
    with pytest.raises(RuntimeError) as error:
        function(p, q)
    assert str(error.value) == text


def test_hellinger_refuses_values_that_are_not_finite():
    for value in (float("nan"), float("inf")):
        with pytest.raises(ValueError, match="not a finite number"):
            hellinger_distance({0: 1, 1: value}, {0: 1})
        with pytest.raises(ValueError, match="second probability distribution"):
            hellinger_fidelity({"a": 1}, {"a": 1, "b": value})


@pytest.mark.parametrize(
    "p,q",
    [
        ({0: 1, "a": 0}, {0: 1}),  # mixed key types
        ({0: 1}, {0.5: 1}),
        ({2**63: 1}, {0: 1}),  # beyond a signed 64-bit key
        ([1], [1]),
        ({0: "x"}, {0: 1}),
    ],
)
def test_hellinger_arguments_that_match_no_overload(p, q):
    with pytest.raises(TypeError):
        hellinger_distance(p, q)


def test_kl_divergence_matches_scipy_entropy(rng):
    for n in (1, 2, 5, 17):
        p, q = rng.random(n) + 0.01, rng.random(n) + 0.01
        p, q = p / p.sum(), q / q.sum()
        expected = scipy.stats.entropy(p, q)
        assert KL_divergence(list(p), list(q)) == pytest.approx(expected, abs=1e-14)
        assert KL_divergence(p, q) == pytest.approx(expected, abs=1e-14)
    # Points where both are 0 contribute nothing.
    assert KL_divergence([0.5, 0, 0.5], [0.25, 0, 0.75]) == pytest.approx(
        scipy.stats.entropy([0.5, 0.5], [0.25, 0.75]), abs=1e-15)
    assert KL_divergence([0.5, 0.5], [0.5, 0.5]) == 0
    assert KL_divergence([0.5, 0.5], [0.25, 0.75, 9]) == pytest.approx(
        0.5 * math.log(2) + 0.5 * math.log(2 / 3), abs=1e-15)


KL_SUM = (
    "Error:\n\t<Code Pos> Analysis KL_divergence\n"
    "\t<Request> Probability values'sum should be 1\n"
    "\t<Problem> Here, the probability values'sum of {} is not 1 using +- 1e-6 as tolerance \n"
)
KL_NEGATIVE = (
    "Error:\n\t<Code Pos> Analysis KL_divergence\n"
    "\t<Request> Probability values should not be negative\n"
    "\t<Problem> Here, the {}th probability value of {} is negative\n"
)
KL_DENSITY = (
    "Error:\n\t<Code Pos> Analysis KL_divergence\n"
    "\t<Request> Probability values should not be negative\n"
    "\t<Problem> Here, generate a negative probability value by probability density function {} \n"
)


@pytest.mark.parametrize(
    "p,q,text",
    [
        ([1, 0], [0.5, 0.5], KL_SUM.format("q")),
        ([0.5, 0.5], [1, 0], KL_SUM.format("p")),
        ([0.5, -0.1, 0.6], [0.2, 0.3, 0.5], KL_NEGATIVE.format(1, "p")),
        ([0.5, 0.5, 0], [0.5, 0.5, -2], KL_NEGATIVE.format(2, "q")),
    ],
)
def test_kl_divergence_failure_texts(p, q, text):
    with pytest.raises(RuntimeError) as error:
        KL_divergence(p, q)
    assert str(error.value) == text


@pytest.mark.parametrize(
    "p,q,fragment",
    [
        ([0.5, 0.5], [1.0], "fewer than the 2 of p"),
        ([0.5, 0.5], [], "fewer"),
        ([0.5, float("nan")], [0.5, 0.5], "1th probability value of p is nan"),
        ([0.5, 0.5], [float("inf"), 0.5], "0th probability value of q is inf"),
    ],
)
def test_kl_divergence_refuses_unusable_lists(p, q, fragment):
    with pytest.raises(ValueError, match=fragment):
        KL_divergence(p, q)


def normal_pdf(mu, sigma):
    return lambda x: math.exp(-0.5 * ((x - mu) / sigma) ** 2) / (sigma * math.sqrt(2 * math.pi))


def test_continuous_kl_matches_quadrature_and_the_closed_form():
    p, q = normal_pdf(0, 1), normal_pdf(0.5, 1.5)
    dx = 1e-3
    found = KL_divergence(p, q, -8, 8, dx)
    by_quad, _ = scipy.integrate.quad(lambda x: p(x) * math.log(p(x) / q(x)), -8, 8)
    closed = math.log(1.5) + (1 + 0.25) / (2 * 1.5**2) - 0.5
    assert found == pytest.approx(by_quad, abs=10 * dx)
    assert found == pytest.approx(closed, abs=10 * dx)


def test_continuous_kl_arguments():
    uniform, half = (lambda x: 1.0), (lambda x: 0.5)
    # dx defaults to 1e-4: about 10^4 samples of ln 2 dx.
    assert KL_divergence(uniform, half, 0, 1) == pytest.approx(math.log(2), abs=3e-4)
    assert KL_divergence(uniform, half, 0, 1, 0.25) == pytest.approx(math.log(2), abs=1e-15)
    assert KL_divergence(p_pdf=uniform, q_pdf=half, x_start=0, x_end=1, dx=0.5) == pytest.approx(
        math.log(2), abs=1e-15)
    assert KL_divergence(uniform, uniform, 0, 1, 0.1) == 0


def test_continuous_kl_calls_p_before_q_and_nothing_on_an_empty_range():
    calls = []

    def density(name):
        def pdf(x):
            calls.append((name, x))
            return 1.0
        return pdf

    KL_divergence(density("p"), density("q"), 0, 1, 0.5)
    assert calls == [("p", 0), ("q", 0), ("p", 0.5), ("q", 0.5)]
    calls.clear()
    assert KL_divergence(density("p"), density("q"), 2, 1, 0.5) == 0
    assert calls == []


def test_continuous_kl_failures():
    def raises(x):
        raise ValueError("density broke")

    with pytest.raises(ValueError, match="density broke"):
        KL_divergence(raises, lambda x: 1.0, 0, 1, 0.1)
    with pytest.raises(RuntimeError) as error:
        KL_divergence(lambda x: -1.0, raises, 0, 1, 0.1)  # q is never asked
    assert str(error.value) == KL_DENSITY.format("p")
    with pytest.raises(RuntimeError) as error:
        KL_divergence(lambda x: 1.0, lambda x: -1.0, 0, 1, 0.1)
    assert str(error.value) == KL_DENSITY.format("q")
    # The standard library's text for calling an empty function.
    with pytest.raises(RuntimeError, match="bad.function.call"):
        KL_divergence(None, lambda x: 1.0, 0, 1, 0.1)
    with pytest.raises(ValueError, match="not a finite number"):
        KL_divergence(lambda x: float("nan"), lambda x: 1.0, 0, 1, 0.1)


class Number:
    """Read as a float through __float__, which may raise."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value

    def __repr__(self):
        return "Number()"


# A result that is not a number once gave pybind11's "Unable to cast Python instance"
# RuntimeError, and what __float__ raised was lost.
@pytest.mark.parametrize(
    "returned,text,cause",
    [
        ("abc", "'abc' of type str", TypeError),
        (None, "None of type NoneType", TypeError),
        (1j, "1j of type complex", TypeError),
        (Number(ValueError("no value")), "Number() of type Number", ValueError),
        (Number(ZeroDivisionError()), "Number() of type Number", ZeroDivisionError),
    ],
    ids=["str", "None", "complex", "__float__ raises ValueError", "__float__ raises ZeroDivisionError"],
)
@pytest.mark.parametrize("which", ["p_pdf", "q_pdf"])
def test_continuous_kl_names_a_density_that_returns_no_number(returned, text, cause, which):
    densities = {"p_pdf": lambda x: 1.0, "q_pdf": lambda x: 1.0}
    densities[which] = lambda x: returned if x >= 0.5 else 1.0
    with pytest.raises(TypeError) as raised:
        KL_divergence(**densities, x_start=0, x_end=1, dx=0.25)
    assert str(raised.value) == (
        f"KL_divergence: the probability density function {which} returned {text} at x = 0.5, "
        "not a float.")
    assert type(raised.value.__cause__) is cause
    if isinstance(returned, Number):
        assert raised.value.__cause__ is returned.value


@pytest.mark.parametrize("returned", [0.5, 1, True, np.float32(0.5), np.int64(1), Number(0.5),
                                      np.array(0.5)])
def test_continuous_kl_reads_every_real_number(returned):
    assert KL_divergence(lambda x: returned, lambda x: 0.5, 0, 1, 0.5) == pytest.approx(
        float(returned) * math.log(float(returned) / 0.5))


def test_continuous_kl_lets_interrupts_through():
    with pytest.raises(KeyboardInterrupt):
        KL_divergence(lambda x: Number(KeyboardInterrupt()), lambda x: 1.0, 0, 1, 0.5)


@pytest.mark.parametrize(
    "x_start,x_end,dx,fragment",
    [
        (0, 1, 0, "positive finite"),
        (0, 1, -0.1, "positive finite"),
        (0, 1, float("nan"), "positive finite"),
        (0, 1, float("inf"), "positive finite"),
        (float("-inf"), 0, 0.1, "must be finite"),
        (0, float("inf"), 0.1, "must be finite"),
        (1e20, 1e20 + 1e6, 1e-4, "too small"),  # x + dx == x: the loop would never end
        (-1e20, 0, 1e-4, "too small"),
    ],
)
def test_continuous_kl_refuses_loops_that_would_not_end(x_start, x_end, dx, fragment):
    with pytest.raises(ValueError, match=fragment):
        KL_divergence(lambda x: 1.0, lambda x: 1.0, x_start, x_end, dx)


DOCS = {
    ("hellinger_distance", "int"): """
Calculate the Hellinger distance between two probability distributions.

Parameters
----------
p : dict of {key} to float
    The first probability distribution, mapping event keys to
    probability values.  Values must be non-negative and sum to 1
    (within a tolerance of 1e-6).
q : dict of {key} to float
    The second probability distribution, mapping event keys to
    probability values.  Values must be non-negative and sum to 1
    (within a tolerance of 1e-6).

Returns
-------
float
    The Hellinger distance between the two distributions, in the
    range [0, 1].

Raises
------
RuntimeError
    If either distribution contains negative values or does not
    sum to 1 within the tolerance.

See Also
--------
hellinger_fidelity : Compute the Hellinger fidelity between two
    probability distributions.
        """,
    ("hellinger_fidelity", "int"): """
Calculate the Hellinger fidelity between two probability distributions.

The Hellinger fidelity is derived from the Hellinger distance :math:`d_H`
as :math:`F_H = (1 - d_H^2)^2`.

Parameters
----------
p : dict of {key} to float
    The first probability distribution.
q : dict of {key} to float
    The second probability distribution.

Returns
-------
float
    The Hellinger fidelity between the two distributions, in the
    range [0, 1].

Raises
------
RuntimeError
    If either distribution contains negative values or does not
    sum to 1 within the tolerance.

See Also
--------
hellinger_distance : Compute the Hellinger distance between two
    probability distributions.
        """,
}

KL_DOCS = [
    r"""
Calculate the Kullback-Leibler divergence between two discrete probability distributions.

The KL divergence is defined as:

.. math::

    \mathrm{KL}(p \| q) = \sum_x p(x) \log \frac{p(x)}{q(x)}

Parameters
----------
p : list of float
    The first probability distribution.
q : list of float
    The second probability distribution.

Returns
-------
float
    The KL divergence between the two distributions.

Notes
-----
The KL divergence is not commutative, i.e.,
:math:`\mathrm{KL}(p \| q) \neq \mathrm{KL}(q \| p)`.
        """,
    r"""
Calculate the KL divergence for continuous probability distributions.

The KL divergence is given by:

.. math::

    \mathrm{KL}(p \| q) = \int p(x) \log \frac{p(x)}{q(x)} \, dx

Parameters
----------
p_pdf : callable
    A function representing the probability distribution p(x).
q_pdf : callable
    A function representing the probability distribution q(x).
x_start : float
    The starting point of the integration domain.
x_end : float
    The end point of the integration domain.
dx : float, optional
    The step size for the numerical integration.  Default is 1e-4.

Returns
-------
float
    The calculated KL divergence.

Notes
-----
The KL divergence is not commutative, i.e.,
:math:`\mathrm{KL}(p \| q) \neq \mathrm{KL}(q \| p)`.
        """,
]


@pytest.mark.parametrize("function", [hellinger_distance, hellinger_fidelity])
def test_hellinger_docstrings_in_overload_order(function):
    template = DOCS[(function.__name__, "int")]
    doc = function.__doc__
    int_doc, str_doc = template.format(key="int"), template.format(key="str")
    assert "\n" + int_doc + "\n" in doc and "\n" + str_doc + "\n" in doc
    assert doc.index(int_doc) < doc.index(str_doc)
    assert doc.count(f"{function.__name__}(p: ") == 2


def test_kl_docstrings_in_overload_order():
    doc = KL_divergence.__doc__
    assert "\n" + KL_DOCS[0] + "\n" in doc and "\n" + KL_DOCS[1] + "\n" in doc
    assert doc.index(KL_DOCS[0]) < doc.index(KL_DOCS[1])
    assert "dx: typing.SupportsFloat" in doc or "dx: float" in doc
    assert "= 0.0001)" in doc


def test_kl_divergence_of_arrays_equals_that_of_lists():
    rng = np.random.default_rng(5)
    for n in (2, 1000, 2 ** 17):
        p, q = rng.random(n), rng.random(n)
        p, q = p / p.sum(), q / q.sum()
        expected = KL_divergence(p.tolist(), q.tolist())
        assert KL_divergence(p, q) == pytest.approx(expected, rel=1e-12)
        assert KL_divergence(p, q) == pytest.approx(scipy.stats.entropy(p, q), rel=1e-9)
    with pytest.raises(RuntimeError, match="the 3th probability value of q is negative"):
        KL_divergence(np.full(8, 0.125), np.array([0.125] * 3 + [-0.125] + [0.125] * 4))
    assert KL_divergence(np.array([1, 0]), np.array([1, 0])) == 0
