"""Hostile input from Python: refused with a clear exception, never a crash, a hang or
an allocation beyond the size limit."""

import numpy as np
import pytest

from vezoreri3 import core
from vezoreri3.stateops import (KL_divergence, Chi, Choi, DensityMatrix, Kraus, Matrix,
                                PTM, StateVector, SuperOp, state_fidelity)


def view(*shape):
    """A read-only array of any size that allocates one element."""
    return np.broadcast_to(np.complex128(0), shape)


def circuit(*gates):
    c = core.QCircuit()
    for gate in gates:
        c << gate
    return c


HUGE = 2 ** 40
SQUARE = [[0] * 2 ** 16] * 2 ** 16  # 65536 references to one row: a few hundred KiB
ROW = [0] * 2 ** 14

LIMIT = r" matrix exceeds the size limit of 67108864 \(2\^26\) elements\.$"
LONG = r"^list argument: a 1099511627776 x 1" + LIMIT
WIDE = r"^list argument: a 65536 x 65536" + LIMIT


# Kraus operators of a channel with no input or output: there are none (the eigen-solver
# once read an empty Choi matrix and crashed the interpreter).
@pytest.mark.parametrize("representation", [Choi, SuperOp])
@pytest.mark.parametrize("empty", [Kraus(), Kraus(np.zeros((0, 2))), Kraus(np.zeros((2, 0)))],
                         ids=["no operators", "no output", "no input"])
def test_kraus_of_an_empty_channel_has_no_operators(representation, empty):
    channel = Kraus(representation(empty))
    assert channel.left() == [] and channel.right() == []


# Values that are not finite: the decompositions refuse them and leave their results
# unset, which once came back as leftover memory.
def test_non_finite_matrices_give_non_finite_norms_and_no_operators():
    assert np.isnan(Matrix(np.full((2, 3), np.nan)).L2())
    assert Matrix(np.array([[np.inf, 1], [0, 1]])).L2() == np.inf
    for values in (np.full((2, 2), np.nan), np.array([[np.inf, 0], [0, 1]])):
        choi = Choi(Kraus(values))
        with pytest.raises(RuntimeError, match="JacobiSVD.* failed decomposing the Choi matrix"):
            Kraus(choi)
    # The representations that do not decompose carry the values through.
    assert np.isnan(PTM(Kraus(np.full((2, 2), np.nan))).ndarray()).all()
    assert np.isnan(Chi(Kraus(np.full((2, 2), np.nan))).ndarray()).all()


def test_circuits_nest_at_most_a_thousand_deep():
    deepest = circuit(core.H(0))
    for _ in range(999):
        deepest = circuit(deepest)
    assert deepest.gate_list()[0].name() == "H"
    with pytest.raises(ValueError, match="^QCircuit: circuits nest at most 1000 deep"):
        circuit(deepest)
