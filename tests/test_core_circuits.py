"""vezoreri3.core circuits: appending, dagger, controls and the flattened gate list."""

import copy

import numpy as np
import pytest

import vezoreri3.core as core
from core_reference import random_circuit, unitary_of

N = 4


def test_appends_chain_and_return_the_same_circuit():
    circuit = core.QCircuit()
    assert (circuit << core.H(0) << core.CNOT(0, 1)) is circuit
    inner = core.QCircuit()
    inner << core.T(2)
    assert (circuit << inner) is circuit
    inner << core.X(3)  # the circuit holds a copy
    assert [g.name() for g in circuit.gate_list()] == ["H", "CNOT", "T"]
    assert circuit.qubits() == [0, 1, 2]
    assert circuit.name().startswith("QCircuit_")
    assert repr(circuit) == f"QCircuit('{circuit.name()}', qubits=[0, 1, 2], gates=3)"


def test_circuits_and_gates_are_in_the_shared_type_registry():
    # A module-local pybind11 type would be invisible to vezoreri3.stateops.
    for cls in (core.QCircuit, core.QGate):
        assert not any(key.startswith("__pybind11_module_local") for key in vars(cls))


def test_sized_circuits_and_copies():
    sized = core.QCircuit(3)
    assert sized.qubits() == [0, 1, 2]
    sized << core.H(5)
    assert sized.qubits() == [0, 1, 2, 5]
    duplicate = copy.copy(sized)
    duplicate << core.X(6)
    assert duplicate.name() == sized.name()
    assert len(sized.gate_list()) == 1 and len(copy.deepcopy(duplicate).gate_list()) == 2
    with pytest.raises(ValueError, match="size limit"):
        core.QCircuit(27)
    with pytest.raises(TypeError):
        core.QCircuit(-1)


def test_dagger_and_controls():
    circuit = core.QCircuit()
    circuit << core.H(0) << core.CNOT(0, 1)
    circuit.set_control([3])
    circuit << core.RZ(2, 0.5)
    daggered = circuit.dagger()
    assert [repr(g) for g in daggered.gate_list()] == [
        "QGate('RZ', targets=[2], parameters=[0.5], dagger=True)",
        "QGate('CNOT', targets=[0, 1], controls=[3], dagger=True)",
        "QGate('H', targets=[0], controls=[3], dagger=True)",
    ]
    assert len(circuit.gate_list(two_qubit_only=True)) == 1  # H with its control
    assert [g.is_dagger() for g in circuit.gate_list()] == [False, False, False]
    with pytest.raises(RuntimeError, match=r"^You have set an illegal control qubit 2\.$"):
        circuit.set_control([2])


def test_a_refused_set_control_changes_nothing():
    for controls in ([4, 0], [0, 4], iter([4, 5, 1])):
        circuit = core.QCircuit()
        circuit << core.H(0) << core.X(1)
        circuit.set_control([3])
        circuit << core.Y(2)
        before = [repr(g) for g in circuit.gate_list()]
        with pytest.raises(RuntimeError, match=r"^You have set an illegal control qubit [01]\.$"):
            circuit.set_control(list(controls))
        assert [repr(g) for g in circuit.gate_list()] == before
        assert circuit.qubits() == [3, 0, 1, 2]
    circuit = core.QCircuit()
    circuit << core.H(0) << core.X(1)
    with pytest.raises(RuntimeError, match=r"^You have set an illegal control qubit 0\.$"):
        circuit.set_control([2, 0])
    assert [g.control_qubits() for g in circuit.gate_list()] == [[], []]


def test_gate_list_of_nested_daggered_controlled_circuits(rng):
    controlled = 0
    for trial in range(25):
        circuit, expected = random_circuit(core, rng, 2, N)
        gates = circuit.gate_list()
        controlled += any(g.control_qubits() for g in gates)  # only set_control adds controls
        np.testing.assert_allclose(unitary_of(gates, N), expected, atol=1e-12,
                                   err_msg=f"trial {trial}")
        np.testing.assert_allclose(unitary_of(circuit.dagger().gate_list(), N),
                                   expected.conj().T, atol=1e-12)
    assert controlled >= 5
