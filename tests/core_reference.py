"""Independent NumPy definitions of gates, operators and circuits for the tests.

Operators on several qubits are built as sums of Kronecker products of one-qubit terms;
nothing here shares index arithmetic with the library.
"""

import numpy as np
from scipy.linalg import block_diag, expm

from random_states import random_complex

I2 = np.eye(2, dtype=complex)
X = np.array([[0, 1], [1, 0]], dtype=complex)
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1, -1]).astype(complex)


def rotation(generator, angle):
    """exp(-i angle/2 generator)."""
    return expm(-0.5j * angle * generator)


def controlled(u):
    """|0><0| (x) I + |1><1| (x) u: the control is the most significant bit."""
    return block_diag(np.eye(len(u)), u)


def u4(alpha, beta, gamma, delta):
    return np.exp(1j * alpha) * rotation(Z, beta) @ rotation(Y, gamma) @ rotation(Z, delta)


def ket_bra(row, col):
    m = np.zeros((2, 2), dtype=complex)
    m[row, col] = 1
    return m


def on_qubits(matrix, qubits, space):
    """`matrix` (bit k of its index on qubits[k]) as an operator on `space`, whose index
    has bit k on the k-th smallest qubit of `space`; the identity on the others."""
    space = sorted(space)
    full = np.zeros((2 ** len(space),) * 2, dtype=complex)
    for a, b in zip(*np.nonzero(matrix)):
        term = np.eye(1)
        for q in reversed(space):
            if q in qubits:
                k = qubits.index(q)
                term = np.kron(term, ket_bra((a >> k) & 1, (b >> k) & 1))
            else:
                term = np.kron(term, I2)
        full += matrix[a, b] * term
    return full


def unitary_of(gates, n):
    """The unitary on qubits 0..n-1 of gates applied in order, from each gate's
    matrix(True) (bit k on its k-th smallest qubit)."""
    total = np.eye(2 ** n, dtype=complex)
    for gate in gates:
        total = on_qubits(gate.matrix(True), sorted(gate.qubits()), range(n)) @ total
    return total


def random_unitary(rng, dim):
    z = random_complex(rng, (dim, dim))
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / abs(np.diag(r)))


def gate_cases(core, qubits, rng):
    """(label, gate, R, owners) for every builder of vezoreri3.core on the given three
    distinct qubits: R is an independent definition of the gate's matrix, with bit k of
    its index on owners[k]."""
    a, b, c = qubits
    th, ph, la, de = 0.7, -1.1, 2.3, 0.4
    s = 1 / np.sqrt(2)
    iswap = np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]])
    swap = np.eye(4)[[0, 2, 1, 3]].astype(complex)
    oracle2, oracle3 = random_unitary(rng, 4), random_unitary(rng, 8)
    return [
        ("I", core.I(a), I2, [a]),
        ("H", core.H(a), (X + Z) * s, [a]),
        ("X", core.X(a), X, [a]),
        ("Y", core.Y(a), Y, [a]),
        ("Z", core.Z(a), Z, [a]),
        ("S", core.S(a), np.diag([1, 1j]), [a]),
        ("T", core.T(a), np.diag([1, np.exp(1j * np.pi / 4)]), [a]),
        ("X1", core.X1(a), rotation(X, np.pi / 2), [a]),
        ("Y1", core.Y1(a), rotation(Y, np.pi / 2), [a]),
        ("Z1", core.Z1(a), rotation(Z, np.pi / 2), [a]),
        ("P0", core.P0(a), np.diag([1, 0]).astype(complex), [a]),
        ("P1", core.P1(a), np.diag([0, 1]).astype(complex), [a]),
        ("P", core.P(a, th), np.diag([1, np.exp(1j * th)]), [a]),
        ("U1", core.U1(a, th), np.diag([1, np.exp(1j * th)]), [a]),
        ("RX", core.RX(a, th), rotation(X, th), [a]),
        ("RY", core.RY(a, th), rotation(Y, th), [a]),
        ("RZ", core.RZ(a, th), rotation(Z, th), [a]),
        ("RPHI", core.RPHI(a, th, ph), rotation(np.cos(ph) * X + np.sin(ph) * Y, th), [a]),
        ("U2", core.U2(a, ph, la),
         s * np.array([[1, -np.exp(1j * la)], [np.exp(1j * ph), np.exp(1j * (ph + la))]]), [a]),
        ("U3", core.U3(a, th, ph, la),
         np.array([[np.cos(th / 2), -np.exp(1j * la) * np.sin(th / 2)],
                   [np.exp(1j * ph) * np.sin(th / 2), np.exp(1j * (ph + la)) * np.cos(th / 2)]]), [a]),
        ("U4", core.U4(a, th, ph, la, de), u4(th, ph, la, de), [a]),
        ("ECHO", core.ECHO(a), I2, [a]),
        ("IDLE", core.IDLE(a), I2, [a]),
        # Two qubits; a controlled gate's control is its high bit, so owners list it last.
        ("CNOT", core.CNOT(a, b), controlled(X), [b, a]),
        ("CZ", core.CZ(a, b), controlled(Z), [b, a]),
        ("CP", core.CP(a, b, th), controlled(np.diag([1, np.exp(1j * th)])), [b, a]),
        ("CU", core.CU(a, b, th, ph, la, de), controlled(u4(th, ph, la, de)), [b, a]),
        ("SWAP", core.SWAP(a, b), swap, [a, b]),
        ("ISWAP", core.ISWAP(a, b), iswap, [a, b]),
        ("SQISWAP", core.SQISWAP(a, b),
         np.array([[1, 0, 0, 0], [0, s, 1j * s, 0], [0, 1j * s, s, 0], [0, 0, 0, 1]]), [a, b]),
        ("MS", core.MS(a, b), rotation(np.kron(X, X), np.pi / 2), [a, b]),
        ("RXX", core.RXX(a, b, th), rotation(np.kron(X, X), th), [a, b]),
        ("RYY", core.RYY(a, b, th), rotation(np.kron(Y, Y), th), [a, b]),
        ("RZZ", core.RZZ(a, b, th), rotation(np.kron(Z, Z), th), [a, b]),
        # exp(-i th/2 Z_a X_b): X on the high bit b, Z on the low bit a.
        ("RZX", core.RZX(a, b, th), rotation(np.kron(X, Z), th), [a, b]),
        ("P00", core.P00(a, b), np.diag([1, 1, 1, 0]).astype(complex), [a, b]),
        ("P11", core.P11(a, b), np.diag([0, 0, 0, 1]).astype(complex), [a, b]),
        # Three qubits: TOFFOLI flips its last listed qubit.
        ("TOFFOLI", core.TOFFOLI(a, b, c), controlled(controlled(X)), [c, b, a]),
        ("Oracle2", core.Oracle([a, b], oracle2), oracle2, [a, b]),
        ("Oracle3", core.Oracle([a, b, c], oracle3), oracle3, [a, b, c]),
    ]


def random_circuit(core, rng, depth, n, leave_out=()):
    """A circuit of vezoreri3.core built by random steps (gates of gate_cases, possibly
    daggered; nested circuits; the dagger of the whole; controls on a free qubit), with
    its unitary on qubits 0..n-1 tracked from the NumPy definitions of its gates.
    Gates whose labels are in `leave_out` are not drawn."""
    circuit = core.QCircuit()
    unitary = np.eye(2 ** n, dtype=complex)
    for _ in range(6):
        step = rng.integers(8)
        if step == 5 and depth > 0:
            inner, inner_unitary = random_circuit(core, rng, depth - 1, n, leave_out)
            circuit << inner
            unitary = inner_unitary @ unitary
        elif step == 6:
            circuit = circuit.dagger()
            unitary = unitary.conj().T
        elif step == 7:
            free = [q for q in range(n) if q not in circuit.qubits()]
            if free:
                control = int(rng.choice(free))
                circuit.set_control([control])
                projector = on_qubits(np.diag([0, 1]).astype(complex), [control], range(n))
                unitary = np.eye(2 ** n) - projector + projector @ unitary
        else:
            qubits = [int(q) for q in rng.permutation(n)[:3]]
            cases = [case for case in gate_cases(core, qubits, rng) if case[0] not in leave_out]
            _, gate, reference, owners = cases[rng.integers(len(cases))]
            gate_unitary = on_qubits(reference, owners, range(n))
            if rng.integers(3) == 0:
                gate, gate_unitary = gate.dagger(), gate_unitary.conj().T
            circuit << gate
            unitary = gate_unitary @ unitary
    return circuit, unitary
