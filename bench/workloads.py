"""The inputs of the comparison, made the same way for both sides from fixed seeds.

Circuits are lists of gates (name, qubits, angles) that both sides build from: our
QCircuit (through vezoreri3.core or the C++ benchmark's circuit files) and a qiskit
QuantumCircuit. Qubit q is bit q of a basis-state index on both sides.
"""

import math

import numpy as np


def random_kraus(rng, qubits, count=4):
    """`count` Kraus operators of a random channel on `qubits` qubits (sum K^dagger K = I):
    the blocks of a random isometry."""
    d = 2 ** qubits
    a = rng.normal(size=(count * d, d)) + 1j * rng.normal(size=(count * d, d))
    q, _ = np.linalg.qr(a)
    return [np.ascontiguousarray(q[i * d:(i + 1) * d]) for i in range(count)]


def random_density_matrix(rng, qubits):
    """A full-rank mixed state: A A^dagger / tr(A A^dagger)."""
    d = 2 ** qubits
    a = rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d))
    rho = a @ a.conj().T
    return rho / np.trace(rho).real


def haar_unitary(rng, dim):
    """A Haar-random unitary: Q of the QR factorisation of a complex Gaussian matrix, its
    columns rephased by the signs of R's diagonal."""
    z = rng.normal(size=(dim, dim)) + 1j * rng.normal(size=(dim, dim))
    q, r = np.linalg.qr(z)
    return np.ascontiguousarray(q * (np.diag(r) / np.abs(np.diag(r))))


def random_distribution(rng, bits):
    """Probabilities over all outcomes of `bits` bits, keyed by their bit strings."""
    weights = rng.random(2 ** bits)
    weights /= weights.sum()
    return {format(i, f"0{bits}b"): float(w) for i, w in enumerate(weights)}


# --- circuits ------------------------------------------------------------------------

def qft(qubits):
    """X on every odd qubit (so the input is not |0...0>, whose transform is flat), then
    the quantum Fourier transform with its final swaps."""
    gates = [("X", (q,), ()) for q in range(1, qubits, 2)]
    for j in reversed(range(qubits)):
        gates.append(("H", (j,), ()))
        for k in reversed(range(j)):
            gates.append(("CP", (k, j), (math.pi / 2 ** (j - k),)))
    gates += [("SWAP", (j, qubits - 1 - j), ()) for j in range(qubits // 2)]
    return gates


def random_layers(qubits, layers, seed=5):
    """`layers` of a random U3 on every qubit, then CNOTs on a random pairing."""
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(layers):
        for q in range(qubits):
            gates.append(("U3", (q,), tuple(float(x) for x in rng.uniform(-3.1, 3.1, 3))))
        order = rng.permutation(qubits)
        gates += [("CNOT", (int(order[i]), int(order[i + 1])), ()) for i in range(0, qubits - 1, 2)]
    return gates


def random_gates(qubits, count, seed=11):
    """`count` gates, each a random U3 on a random qubit or a CNOT on a random pair."""
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(count):
        if qubits > 1 and rng.random() < 0.5:
            control, target = (int(x) for x in rng.choice(qubits, 2, replace=False))
            gates.append(("CNOT", (control, target), ()))
        else:
            q = int(rng.integers(qubits))
            gates.append(("U3", (q,), tuple(float(x) for x in rng.uniform(-3.1, 3.1, 3))))
    return gates


def gate_line(name, targets, angles=(), controls=()):
    """One gate of a circuit or routing file; controls come first as "C k c1 .. ck". An
    ORACLE's "angles" are the entries of its matrix, row by row, each as its real and
    imaginary part (oracle_gate)."""
    prefix = [f"C {len(controls)}", *map(str, controls)] if controls else []
    if name == "ORACLE":
        name = f"ORACLE {len(targets)}"
    return " ".join([*prefix, name, *map(str, targets), *(repr(a) for a in angles)])


def oracle_gate(targets, matrix, controls=()):
    """An oracle on `targets` (bit j of the matrix index on targets[j], so give them in
    ascending order) as a gate of the circuit files."""
    flat = np.asarray(matrix, dtype=complex).reshape(-1)
    return ("ORACLE", tuple(targets), tuple(float(x) for z in flat for x in (z.real, z.imag)), tuple(controls))


def oracle_matrix(entries):
    """The matrix of an ORACLE gate's entries (oracle_gate)."""
    values = np.asarray(entries[0::2]) + 1j * np.asarray(entries[1::2])
    dim = int(round(np.sqrt(values.size)))
    return values.reshape(dim, dim)


def circuit_text(qubits, gates, nested=0):
    """The C++ benchmark's circuit file: "qubits N", then one gate per line. A gate is
    (name, targets, angles) or (name, targets, angles, controls). With `nested`, the
    line "nested D" asks the benchmark to wrap the gates D times, each level holding
    the one below and taking its dagger."""
    header = [f"qubits {qubits}"] + ([f"nested {nested}"] if nested else [])
    return "\n".join([*header, *(gate_line(*gate) for gate in gates)]) + "\n"


def qiskit_circuit(qubits, gates):
    """The same gates as a qiskit circuit (controls as multi-controlled gates; an oracle as
    one unitary on its targets and controls)."""
    from qiskit import QuantumCircuit
    from qiskit.circuit.library import HGate, RYGate, RZGate, UGate, UnitaryGate

    circuit = QuantumCircuit(qubits)
    for name, targets, angles, *rest in gates:
        controls = list(rest[0]) if rest else []
        if name == "ORACLE":
            # qiskit puts bit j of the index on the j-th listed qubit: the controls are
            # the top bits, so the matrix acts on the last block.
            matrix = oracle_matrix(angles)
            full = np.eye(matrix.shape[0] << len(controls), dtype=complex)
            full[-matrix.shape[0]:, -matrix.shape[0]:] = matrix
            circuit.append(UnitaryGate(full, check_input=False), [*targets, *controls])
        elif name == "TOFFOLI":
            circuit.ccx(*targets)
        elif controls and name == "X":
            circuit.mcx(controls, targets[0])
        elif controls:
            gate = {"RY": RYGate, "RZ": RZGate, "U3": UGate, "H": HGate}[name](*angles)
            circuit.append(gate.control(len(controls)), [*controls, *targets])
        elif name == "H":
            circuit.h(*targets)
        elif name == "RZ":
            circuit.rz(*angles, *targets)
        elif name == "CZ":
            circuit.cz(*targets)
        elif name == "X":
            circuit.x(*targets)
        elif name == "U3":
            circuit.u(*angles, *targets)
        elif name == "RX":
            circuit.rx(*angles, *targets)
        elif name == "CNOT":
            circuit.cx(*targets)
        elif name == "CP":
            circuit.cp(*angles, *targets)
        elif name == "SWAP":
            circuit.swap(*targets)
        else:
            raise ValueError(name)
    return circuit


def our_circuit(gates):
    from vezoreri3 import core

    circuit = core.QCircuit()
    for name, targets, angles in gates:
        if name == "CP":
            circuit << core.CP(*targets, *angles)
        else:
            circuit << getattr(core, name)(*targets, *angles)
    return circuit


def sample_indices(qubits, count=4096):
    """The amplitudes the simulator comparison reads: (k * 2654435761) mod 2^n."""
    return (np.arange(count, dtype=np.uint64) * np.uint64(2654435761)) & np.uint64(2 ** qubits - 1)


# --- chips -----------------------------------------------------------------------------

def heavy_hex_27():
    """The 27-qubit heavy-hex map of IBM's Falcon processors."""
    return [(0, 1), (1, 2), (1, 4), (2, 3), (3, 5), (4, 7), (5, 8), (6, 7), (7, 10), (8, 9),
            (8, 11), (10, 12), (11, 14), (12, 13), (12, 15), (13, 14), (14, 16), (15, 18),
            (16, 19), (17, 18), (18, 21), (19, 20), (19, 22), (21, 23), (22, 25), (23, 24),
            (24, 25), (25, 26)]


def coupling_map(edges):
    """qiskit's CouplingMap of the chip, each coupling in both directions."""
    from qiskit.transpiler import CouplingMap

    return CouplingMap([list(e) for e in edges] + [[b, a] for a, b in edges])
