"""Controls set on gates and circuits: both forms of QGate.control make the same checks in
the same order, and a control given twice is refused when it is set."""

import numpy as np
import pytest

import vezoreri3.core as core
from vezoreri3.stateops import StateVector


def gate_list(circuit):
    return [repr(g) for g in circuit.gate_list()]


# (gate, control, message of control(qubit), message of control([qubit])). The gate type
# is checked first, then the targets; a control on a target keeps each form's message.
BOTH_FORMS = [
    (core.IDLE(0), 1, "Gate IDLE not support control.", "Gate IDLE not support control."),
    (core.ECHO(0), 1, "Gate ECHO not support control.", "Gate ECHO not support control."),
    (core.BARRIER([0]), 1, "Gate BARRIER not support control.", "Gate BARRIER not support control."),
    (core.BARRIER([0, 2]), 2, "Gate BARRIER not support control.", "Gate BARRIER not support control."),
    (core.X(5), 5, "Control error!!!!", "You have set same control and target qubit 5"),
    (core.CNOT(0, 1), 1, "Control error!!!!", "You have set same control and target qubit 1"),
    (core.TOFFOLI(0, 1, 2), 0, "Control error!!!!", "You have set same control and target qubit 0"),
]


@pytest.mark.parametrize("gate,control,single,listed", BOTH_FORMS,
                         ids=[f"{g.name()}-{c}" for g, c, _, _ in BOTH_FORMS])
def test_both_forms_of_control_refuse_the_same_gates(gate, control, single, listed):
    before = repr(gate)
    with pytest.raises(RuntimeError) as one:
        gate.control(control)
    with pytest.raises(RuntimeError) as many:
        gate.control([control])
    assert (str(one.value), str(many.value)) == (single, listed)
    assert repr(gate) == before


@pytest.mark.parametrize("gate", [core.X(0), core.CNOT(0, 1), core.RZ(2, 0.5), core.Oracle([1, 0], np.eye(4))])
def test_both_forms_agree_where_they_accept(gate):
    assert repr(gate.control(4)) == repr(gate.control([4]))
    assert repr(gate.control([3, 4]).control(5)) == repr(gate.control([5]))


REPEATED_ON_GATES = [
    (lambda: core.X(0).control([1, 1]), "You have set control qubit 1 twice"),
    (lambda: core.RX(0, 0.3).control([2, 1, 3, 1]), "You have set control qubit 1 twice"),
    (lambda: core.H(0).control(iter([4, 4])), "You have set control qubit 4 twice"),
    (lambda: core.CNOT(0, 1).control([3, 2, 3]), "You have set control qubit 3 twice"),
    # The target check comes first.
    (lambda: core.X(1).control([1, 1]), "You have set same control and target qubit 1"),
]


@pytest.mark.parametrize("call,message", REPEATED_ON_GATES)
def test_a_gate_refuses_a_control_given_twice(call, message):
    with pytest.raises(RuntimeError) as raised:
        call()
    assert str(raised.value) == message


def two_gate_circuit(*controls):
    circuit = core.QCircuit()
    circuit << core.H(0) << core.X(1)
    for given in controls:
        circuit.set_control(given)
    return circuit


@pytest.mark.parametrize("earlier,controls,message", [
    ((), [3, 3], "You have set control qubit 3 twice"),
    ((), [2, 3, 2], "You have set control qubit 2 twice"),
    (([5],), [4, 4], "You have set control qubit 4 twice"),
    ((), iter([6, 6]), "You have set control qubit 6 twice"),
    # The qubits already in the circuit are checked first.
    ((), [0, 0], "You have set an illegal control qubit 0."),
    (([5],), [5, 5], "You have set an illegal control qubit 5."),
])
def test_a_circuit_refuses_a_control_given_twice_and_stays_as_it_was(earlier, controls, message):
    circuit = two_gate_circuit(*earlier)
    before, qubits = gate_list(circuit), circuit.qubits()
    with pytest.raises(RuntimeError) as raised:
        circuit.set_control(controls)
    assert str(raised.value) == message
    assert gate_list(circuit) == before and circuit.qubits() == qubits
    circuit << core.Y(2)  # later appends are not covered by the refused controls
    assert circuit.gate_list()[-1].control_qubits() == []


def test_a_repeated_control_no_longer_depends_on_the_circuit_length():
    # Accepted before, it gave the right state at 1000 gates and failed at 1001 gates, on
    # the path for large circuits; now it is refused while the circuit is built.
    circuit = core.QCircuit(18)
    circuit << core.X(1)
    for i in range(999):
        circuit << core.H(2 + i % 16)
    with pytest.raises(RuntimeError, match="^You have set control qubit 1 twice$"):
        circuit << core.X(0).control([1, 1])
    assert len(circuit.gate_list()) == 1000
    circuit << core.X(0).control([1])
    state = StateVector(18).evolve(circuit).ndarray()
    # Qubits 0 and 1 are 1; qubits 2-8 took 63 H gates (|+>), qubits 9-17 62 (|0>).
    plus, zero, one = np.array([1, 1]) / np.sqrt(2), np.array([1, 0]), np.array([0, 1])
    factors = [one, one] + [plus] * 7 + [zero] * 9  # qubit 0 first
    expected = factors[0]
    for factor in factors[1:]:
        expected = np.kron(factor, expected)
    np.testing.assert_allclose(state, expected, atol=1e-12)
