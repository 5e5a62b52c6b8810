"""Unitary of a circuit and the StateSystemType enumeration."""

import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import vezoreri3.core as core
from core_reference import gate_cases, on_qubits, random_circuit
from numpy_docs import numpy_doc
from vezoreri3 import stateops
from vezoreri3.stateops import StateSystemType, Unitary

N = 5
PROJECTORS = ("P0", "P1", "P00", "P11")  # not unitary


def unitary(circuit):
    return Unitary(circuit).ndarray()


def test_random_circuits_give_the_product_of_their_gate_matrices(rng):
    for trial in range(20):
        circuit, expected = random_circuit(core, rng, 2, N, leave_out=PROJECTORS)
        # Sized to the largest qubit used; widened by the identity it is the whole product.
        used = max(circuit.qubits(), default=-1) + 1
        u = unitary(circuit)
        assert u.shape == (2 ** used,) * 2
        np.testing.assert_allclose(np.kron(np.eye(2 ** (N - used)), u), expected, atol=1e-12,
                                   err_msg=f"trial {trial}")
        np.testing.assert_allclose(u.conj().T @ u, np.eye(2 ** used), atol=1e-12)
        # A circuit sized to N qubits reports them all as used.
        sized = core.QCircuit(N)
        sized << circuit
        np.testing.assert_allclose(unitary(sized), expected, atol=1e-12)


@pytest.mark.parametrize("qubits", [(0, 1, 2), (2, 0, 1), (3, 1, 0)])
def test_one_gate_gives_that_gates_matrix(qubits, rng):
    for label, gate, reference, owners in gate_cases(core, qubits, rng):
        circuit = core.QCircuit()
        circuit << gate
        space = range(max(owners) + 1)  # qubits below the gate's stay idle
        np.testing.assert_allclose(unitary(circuit), on_qubits(reference, owners, space),
                                   atol=1e-14, err_msg=label)


def test_small_circuits():
    h = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
    x_on_1 = core.QCircuit()
    x_on_1 << core.X(1)
    cnot = core.QCircuit()
    cnot << core.CNOT(0, 1)
    hadamard = core.QCircuit()
    hadamard << core.H(0)
    cases = [
        (core.QCircuit(), [[1]]),
        (hadamard, h),
        (x_on_1, np.kron([[0, 1], [1, 0]], np.eye(2))),  # qubit 0 never touched
        (cnot, np.eye(4)[[0, 3, 2, 1]]),  # swaps basis states 1 and 3
    ]
    for circuit, expected in cases:
        u = Unitary(circuit)
        assert u.ndarray().dtype == np.complex128
        np.testing.assert_allclose(u.ndarray(), expected, atol=1e-15)
        assert str(u) == str(u.ndarray())


def test_equality_compares_the_matrices():
    cz, rebuilt = core.QCircuit(), core.QCircuit()
    cz << core.CZ(0, 1)
    rebuilt << core.H(1) << core.CNOT(0, 1) << core.H(1)
    assert Unitary(cz) == Unitary(rebuilt)
    assert Unitary(cz) == Unitary(cz, StateSystemType.Q2Q1Q0)
    other = core.QCircuit()
    other << core.CZ(0, 2)
    assert not Unitary(cz) == Unitary(other)
    assert (Unitary(cz) == 1) is False  # NotImplemented on both sides
    with pytest.raises(TypeError):
        hash(Unitary(cz))


def test_failures():
    beyond = core.QCircuit()
    beyond << core.H(13)  # 14 qubits: 2^28 elements
    refused = core.QCircuit()
    refused << core.H(1) << core.RX(0, float("nan"))
    with pytest.raises(ValueError, match=r"^Unitary: a circuit on qubits 0 to 13 needs a unitary "
                                         r"beyond the size limit of 67108864 \(2\^26\) elements\.$"):
        Unitary(beyond)
    with pytest.raises(ValueError, match=r"^Unitary: the circuit's gate RX holds a parameter or "
                                         r"matrix element that is not a finite number\.$"):
        Unitary(refused)
    for arguments in [(None,), (object(),), (refused, 1), (refused, None)]:
        with pytest.raises(TypeError):
            Unitary(*arguments)


def test_state_system_type():
    member = StateSystemType.Q2Q1Q0
    assert member.value == 1 and int(member) == 1 and member.__index__() == 1
    assert member.name == "Q2Q1Q0"
    assert StateSystemType(1) == member
    assert repr(member) == "<StateSystemType.Q2Q1Q0: 1>"
    assert str(member) == "StateSystemType.Q2Q1Q0"
    assert StateSystemType.__members__ == {"Q2Q1Q0": member}
    assert (member == 1) is False and member != 1  # strict: no comparison with ints
    assert hash(member) == hash(1)
    with pytest.raises(TypeError):
        member < member
    assert pickle.loads(pickle.dumps(member)) == member
    assert not hasattr(stateops, "Q2Q1Q0")  # members stay inside the enumeration
    assert StateSystemType.__doc__.startswith(
        "\nQubit-ordering convention for quantum state and operation objects.\n\n"
        "Use this enum when constructing objects whose matrix or vector layout\n"
        "depends on how qubit indices map to computational-basis bit strings.\n" + " " * 8)
    assert "Q2Q1Q0 : If '10' is a quantum state, qubit 1 will be '1' and qubit 0 will be '0'." \
        in StateSystemType.__doc__


def test_docstrings_and_signatures():
    assert Unitary.__doc__ == (
        "\nUnitary operation represented as a complex matrix.\n\n"
        "``Unitary`` can be constructed from a ``QCircuit`` to inspect or compare the\n"
        "matrix implemented by that circuit. The matrix can be exported to NumPy with\n"
        "``ndarray``.\n\n"
        "Examples\n--------\n"
        ">>> import numpy as np\n"
        ">>> from vezoreri3.core import QCircuit, H\n"
        ">>> from vezoreri3.stateops import Unitary\n"
        ">>> circuit = QCircuit()\n"
        ">>> circuit << H(0)\n"
        ">>> unitary = Unitary(circuit)\n" + " " * 8)
    expected = {
        "__init__": (
            "__init__(self: vezoreri3.stateops.Unitary, qcircuit: vezoreri3.core.QCircuit, "
            "system_type: vezoreri3.stateops.StateSystemType = <StateSystemType.Q2Q1Q0: 1>) "
            "-> None",
            numpy_doc("Construct a Unitary operation from a quantum circuit.",
                      "This constructor computes the unitary matrix representation of the\n"
                      "given quantum circuit.",
                      parameters=[("qcircuit : QCircuit",
                                   "The quantum circuit that defines the unitary operation."),
                                  ("system_type : StateSystemType, optional",
                                   "The ordering convention for qubit indices.  Default is\n"
                                   "    ``StateSystemType.Q2Q1Q0``.")])),
        "ndarray": ("ndarray(self: vezoreri3.stateops.Unitary) -> ",
                    numpy_doc("Return the internal data as a NumPy ndarray.",
                              returns="numpy.ndarray")),
        "__eq__": ("__eq__(self: vezoreri3.stateops.Unitary, other: vezoreri3.stateops.Unitary)"
                   " -> bool",
                   numpy_doc("Check whether two Unitary objects have equal internal data.",
                             parameters=[("other : Unitary",
                                          "The Unitary object to compare against.")],
                             returns=("bool", "True if both objects are equal."))),
    }
    for name, (signature, body) in expected.items():
        # pybind11 writes the signature, an empty line, and the text with a line break.
        text_signature, _, text = getattr(Unitary, name).__doc__.partition("\n\n")
        assert text_signature.startswith(signature)
        assert text == body + "\n"
    assert Unitary.__str__.__doc__ == "__str__(self: vezoreri3.stateops.Unitary) -> str\n"
    public = {name for name in vars(Unitary) if not name.startswith("_")}
    assert public == {"ndarray"}


def test_circuits_need_the_core_module_to_have_registered_them():
    # stateops loaded on its own, past the package (whose __init__ imports core first):
    # no module has registered QCircuit, so no argument can match it.
    script = textwrap.dedent("""
        import importlib.util, pathlib, sys
        package = importlib.util.find_spec("vezoreri3").submodule_search_locations[0]
        path = next(pathlib.Path(package).glob("stateops.*"))
        spec = importlib.util.spec_from_file_location("stateops", path)
        stateops = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(stateops)
        assert not any(name.startswith("vezoreri3") for name in sys.modules)
        try:
            stateops.Unitary(object())
        except TypeError as error:
            print(error)
        print(stateops.StateVector.evolve.__doc__.splitlines()[0])
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            check=True)
    error, signature = result.stdout.split("\nInvoked with")[0], result.stdout.splitlines()[-1]
    assert "incompatible constructor arguments" in error
    assert "qcircuit: Zezira3::QCircuit" in error
    assert signature == ("evolve(self: stateops.StateVector, circuit: Zezira3::QCircuit) "
                         "-> stateops.StateVector")
