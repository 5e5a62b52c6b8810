"""Circuits of 18 or more qubits and over 1000 gates, which the simulator may transpile and
fuse before running: their amplitudes are those of the gate-by-gate run, whichever way
they go, including circuits that the fused path cannot carry (projectors with controls)
and circuits it would slow down (X under many controls, oracles under controls)."""

import numpy as np
import pytest

import vezoreri3.core as core
from circuits import circuit_of
from core_reference import random_unitary
from random_states import random_pure
from vezoreri3.stateops import StateVector

QUBITS = 18


def random_small_gates(rng, count):
    """U3, CNOT and CP gates on random qubits."""
    gates = []
    for _ in range(count):
        a, b = (int(q) for q in rng.choice(QUBITS, 2, replace=False))
        kind = rng.integers(3)
        if kind == 0:
            gates.append(core.U3(a, *(float(x) for x in rng.uniform(-3.1, 3.1, 3))))
        elif kind == 1:
            gates.append(core.CNOT(a, b))
        else:
            gates.append(core.CP(a, b, float(rng.uniform(-3.1, 3.1))))
    return gates


# Projectors on three qubits in all: the fused path has no unitary to lower for them. None:
# the same circuit with a U3 in the projector's place, which takes the path.
PROJECTORS = {
    "P0 under 2 controls": lambda: core.P0(4).control([0, 17]),
    "P1 under 2 controls": lambda: core.P1(17).control([3, 9]),
    "P00 under 1 control": lambda: core.P00(2, 5).control([11]),
    "P11 under 1 control": lambda: core.P11(8, 1).control([0]),
    "none": lambda: core.U3(6, 0.4, -1.3, 2.2),
}


@pytest.mark.parametrize("label", PROJECTORS)
def test_one_gate_more_gives_the_shorter_circuits_state_and_that_gate(label, rng):
    # 1000 gates run gate by gate whatever they hold; 1001 is where the path begins.
    gates = random_small_gates(rng, 999)
    gates.insert(500, PROJECTORS[label]())
    last = core.U3(13, 1.1, 0.2, -0.7)
    psi = random_pure(rng, 2 ** QUBITS)
    expected = StateVector(psi).evolve(circuit_of(*gates)).evolve(circuit_of(last)).ndarray()
    if label != "none":
        # The projector does something: the state loses norm.
        assert np.linalg.norm(expected) < 0.99
    result = StateVector(psi).evolve(circuit_of(*gates, last)).ndarray()
    np.testing.assert_allclose(result, expected, rtol=0, atol=1e-10)


def test_grover_with_x_under_many_controls_gives_the_closed_form_amplitudes():
    # The oracle and the diffusion are each a Z under all other qubits, made of H, X under
    # 17 controls, H: each iteration is minus the textbook Grover step.
    marked = 0b1011
    top = QUBITS - 1
    controls = list(range(top))
    flips = [q for q in range(QUBITS) if not (marked >> q) & 1]

    def reflection():
        return [core.H(top), core.X(top).control(controls), core.H(top)]

    iteration = ([core.X(q) for q in flips] + reflection() + [core.X(q) for q in flips]
                 + [core.H(q) for q in range(QUBITS)] + [core.X(q) for q in range(QUBITS)]
                 + reflection()
                 + [core.X(q) for q in range(QUBITS)] + [core.H(q) for q in range(QUBITS)])
    iterations = 10
    gates = [core.H(q) for q in range(QUBITS)] + iteration * iterations
    assert len(gates) > 1000

    result = StateVector(QUBITS).evolve(circuit_of(*gates)).ndarray()

    size = 2 ** QUBITS
    theta = np.arcsin(1 / np.sqrt(size))
    angle = (2 * iterations + 1) * theta
    sign = (-1) ** iterations
    expected = np.full(size, sign * np.cos(angle) / np.sqrt(size - 1), dtype=complex)
    expected[marked] = sign * np.sin(angle)
    np.testing.assert_allclose(result, expected, rtol=0, atol=1e-12)


def test_oracles_under_controls_after_hadamards_give_the_closed_form_amplitudes(rng):
    # 1000 H on the qubits in turn, then 20 oracles on qubits 0 to 3 under qubits 4 to 7:
    # qubits 0 to 9 get 56 H each, 10 to 17 get 55, so the H part is one H on each of
    # qubits 10 to 17; each oracle then acts on the amplitudes whose qubits 4 to 7 are 1.
    matrices = [random_unitary(rng, 16) for _ in range(20)]
    gates = [core.H(i % QUBITS) for i in range(1000)]
    gates += [core.Oracle([0, 1, 2, 3], m).control([4, 5, 6, 7]) for m in matrices]
    psi = random_pure(rng, 2 ** QUBITS)

    result = StateVector(psi).evolve(circuit_of(*gates)).ndarray()

    h = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
    # Axis k of the tensor is qubit 17 - k.
    tensor = psi.reshape((2,) * QUBITS)
    for axis in range(8):
        tensor = np.moveaxis(np.tensordot(h, tensor, axes=([1], [axis])), 0, axis)
    blocks = tensor.reshape(2 ** 10, 16, 16).copy()
    for m in matrices:
        blocks[:, 15, :] = blocks[:, 15, :] @ m.T
    np.testing.assert_allclose(result, blocks.reshape(-1), rtol=0, atol=1e-12)


def random_gates_with_controls_and_oracles(rng, count):
    """Eight in ten a U3, H, RZ, CNOT, CZ or CP; one in ten an X, RY, RZ, U3 or H under one to
    five controls; one in ten an oracle on two to four qubits (a Haar-random matrix)
    under up to three controls; on random qubits."""
    gates = []

    def qubits(k):
        return [int(q) for q in rng.choice(QUBITS, k, replace=False)]

    def angles(k):
        return [float(x) for x in rng.uniform(-3.1, 3.1, k)]

    for _ in range(count):
        draw = rng.integers(10)
        if draw < 8:
            a, b = qubits(2)
            small = [lambda: core.U3(a, *angles(3)), lambda: core.H(a), lambda: core.RZ(a, *angles(1)),
                     lambda: core.CNOT(a, b), lambda: core.CZ(a, b), lambda: core.CP(a, b, *angles(1))]
            gates.append(small[rng.integers(6)]())
        elif draw == 8:
            q = qubits(2 + rng.integers(5))
            one = [lambda: core.X(q[0]), lambda: core.RY(q[0], *angles(1)), lambda: core.RZ(q[0], *angles(1)),
                   lambda: core.U3(q[0], *angles(3)), lambda: core.H(q[0])]
            gates.append(one[rng.integers(5)]().control(q[1:]))
        else:
            targets, controls = 2 + rng.integers(3), rng.integers(4)
            q = qubits(targets + controls)
            oracle = core.Oracle(sorted(q[:targets]), random_unitary(rng, 2 ** targets))
            gates.append(oracle.control(q[targets:]) if controls else oracle)
    return gates


def test_a_random_circuit_with_controls_and_oracles_gives_the_gate_by_gate_amplitudes(rng):
    gates = random_gates_with_controls_and_oracles(rng, 1500)
    psi = random_pure(rng, 2 ** QUBITS)
    # Pieces of at most 1000 gates always run gate by gate.
    expected = StateVector(psi)
    for start in range(0, len(gates), 1000):
        expected = expected.evolve(circuit_of(*gates[start:start + 1000]))

    result = StateVector(psi).evolve(circuit_of(*gates)).ndarray()

    np.testing.assert_allclose(result, expected.ndarray(), rtol=0, atol=1e-12)


def layered_gates(rng, count, qubits=QUBITS):
    """`count` gates of layers: a U3 on every qubit, then CNOTs on a random pairing."""
    gates = []
    while len(gates) < count:
        gates += [core.U3(q, *(float(x) for x in rng.uniform(-3.1, 3.1, 3))) for q in range(qubits)]
        order = [int(q) for q in rng.permutation(qubits)]
        gates += [core.CNOT(order[i], order[i + 1]) for i in range(0, qubits - 1, 2)]
    return gates[:count]


def nested_by_daggers(circuit, depth, controlled_level=None, control=None):
    """`circuit` wrapped `depth` times, each level holding the one below and then taking
    its dagger (an even depth leaves the unitary, an odd one gives its adjoint); the level
    `controlled_level` is controlled by `control` before its dagger."""
    for level in range(depth):
        outer = core.QCircuit()
        outer << circuit
        if level == controlled_level:
            outer.set_control([control])
        circuit = outer.dagger()
    return circuit


def run_in_pieces(psi, gates):
    """The gates run on psi in pieces of at most 1000, which always run gate by gate."""
    state = StateVector(psi)
    for start in range(0, len(gates), 1000):
        state = state.evolve(circuit_of(*gates[start:start + 1000]))
    return state.ndarray()


def nested_case(label, rng):
    """(nested circuit, its gates as a flat list) for each case of the test below."""
    if label == "1200 gates, fused":
        gates = layered_gates(rng, 1200)
        return nested_by_daggers(circuit_of(*gates), 998), gates
    if label == "1200 gates, an odd depth: the adjoint":
        gates = layered_gates(rng, 1200)
        return nested_by_daggers(circuit_of(*gates), 999), [g.dagger() for g in reversed(gates)]
    if label == "1000 gates, gate by gate":
        gates = layered_gates(rng, 1000)
        return nested_by_daggers(circuit_of(*gates), 998), gates
    if label == "a projector the path cannot carry":
        gates = layered_gates(rng, 1200)
        gates[600] = core.P0(4).control([0, 17])
        return nested_by_daggers(circuit_of(*gates), 998), gates
    # Gates on qubits 0 to 16, controlled by 17 half way up.
    gates = layered_gates(rng, 1200, QUBITS - 1)
    nested = nested_by_daggers(circuit_of(*gates), 998, controlled_level=499, control=QUBITS - 1)
    return nested, [g.control([QUBITS - 1]) for g in gates]


@pytest.mark.parametrize("label", ["1200 gates, fused", "1200 gates, an odd depth: the adjoint",
                                   "1000 gates, gate by gate", "a projector the path cannot carry",
                                   "a control half way up"])
def test_a_circuit_nested_a_thousand_deep_gives_the_amplitudes_of_its_gates(label, rng):
    # The depth of the module's nesting limit; each level taking the dagger of the one
    # below reverses and inverts it, so the gates are met in order only at even depths.
    nested, gates = nested_case(label, rng)
    psi = random_pure(rng, 2 ** QUBITS)
    result = StateVector(psi).evolve(nested).ndarray()
    np.testing.assert_allclose(result, run_in_pieces(psi, gates), rtol=0, atol=1e-12)
