"""A short tour of vezoreri3.stateops: run it with ./dev demo."""

import numpy as np

from vezoreri3.core import CNOT, H, QCircuit, RZ, T, TOFFOLI
from vezoreri3.stateops import (
    PTM,
    Chi,
    Choi,
    DensityMatrix,
    Kraus,
    KL_divergence,
    Matrix,
    StateVector,
    SuperOp,
    hellinger_distance,
    hellinger_fidelity,
    state_fidelity,
)


def section(title):
    print()
    print(title)
    print("-" * len(title))


section("Matrix: the library's complex matrix")
data = np.array([[1, 2j], [3, 4 - 1j]])
m = Matrix(data)
print("from the array:\n", m, sep="")
print("rows x columns:", m.row_total(), "x", m.col_total())
print("element (1, 0):", m.at(1, 0), "  element (5, 5) outside the matrix:", m.at(5, 5))
print("transpose:\n", m.transpose(), sep="")
print("adjoint (conjugate transpose):\n", m.adjoint(), sep="")
print("L2 norm (largest singular value):", m.L2().real,
      " numpy says", np.linalg.norm(data, 2))
print("Hermitian?", m.is_hermitian(), "  m + m^dagger Hermitian?",
      Matrix(data + data.conj().T).is_hermitian())
print("equal to itself:", m == Matrix(data),
      "  equal within 1e-4:", m == Matrix(data + 1e-5),
      "  equal to its transpose:", m == m.transpose())
print("back to NumPy:", repr(m.ndarray()))


section("States: pure and mixed")
bell = StateVector([1, 0, 0, 1])  # normalised on construction: (|00> + |11>) / sqrt(2)
print("Bell state amplitudes (qubit 0 is bit 0 of the index):", bell)
print("valid?", bell.is_valid(), "  dimension:", bell.dim(), "  amplitude of |11>:", bell.at(3))
rho = DensityMatrix(bell)
print("its density matrix |psi><psi|:\n", rho, sep="")
print("purity tr(rho^2):", round(rho.purity().real, 12))
mixed = DensityMatrix(np.eye(4) / 4)
print("purity of the maximally mixed two-qubit state:", mixed.purity().real)
print("back to a state vector (up to a global phase):", np.round(rho.to_statevector(), 6))

section("Fidelity between states")
product = [1, 0, 0, 0]  # |00>
print("F(Bell, |00>) as state vectors:", round(state_fidelity(bell.ndarray(), product), 12))
print("F(Bell, maximally mixed) as density matrices:",
      round(state_fidelity(rho.ndarray(), mixed.ndarray()), 12))
print("F(|00>, Bell density matrix):", round(state_fidelity(product, rho.ndarray()), 12))

section("Distances between distributions")
ideal = {"00": 0.5, "11": 0.5}
measured = {"00": 0.46, "01": 0.03, "10": 0.02, "11": 0.49}
print("measured outcome frequencies:", measured)
print("Hellinger distance to the ideal Bell outcomes:",
      round(hellinger_distance(ideal, measured), 6))
print("Hellinger fidelity:", round(hellinger_fidelity(ideal, measured), 6))
p, q = [0.5, 0.5], [0.25, 0.75]
print("KL(p || q) for p =", p, "and q =", q, ":", round(KL_divergence(p, q), 6))


def normal(mu, sigma):
    return lambda x: np.exp(-0.5 * ((x - mu) / sigma) ** 2) / (sigma * np.sqrt(2 * np.pi))


print("KL between N(0, 1) and N(0.5, 1.5^2) by sampling with dx = 1e-3:",
      round(KL_divergence(normal(0, 1), normal(0.5, 1.5), -8, 8, 1e-3), 6),
      " closed form:", round(np.log(1.5) + 1.25 / (2 * 1.5**2) - 0.5, 6))

section("QCircuit: circuits from vezoreri3.core")

bell = QCircuit()
bell << H(0) << CNOT(0, 1)
print(bell)
print("CNOT(0, 1) over qubits [0, 1] (bit k of the index on the k-th smallest qubit):")
print(CNOT(0, 1).matrix(True).real.astype(int))
print("TOFFOLI(1, 2, 0) flips qubit 0:", TOFFOLI(1, 2, 0).matrix(True)[6:, 6:].real.astype(int).tolist())

inner = QCircuit()
inner << T(2) << RZ(2, 0.25)
inner.set_control([3])  # controls the gates present now
inner << H(1)
circuit = QCircuit()
circuit << bell << inner.dagger()
print("bell, then the adjoint of a partly controlled sub-circuit, flattened:")
for gate in circuit.gate_list():
    print("  ", gate)


section("Channels: one amplitude-damping channel in five representations")
gamma = 0.25
damping = Kraus([np.array([[1, 0], [0, np.sqrt(1 - gamma)]]),
                 np.array([[0, np.sqrt(gamma)], [0, 0]])])
print(f"Kraus operators of amplitude damping, gamma = {gamma}:")
print(damping)
ptm = PTM(damping)
print("its Pauli transfer matrix (I, X, Y, Z; the identity channel would give I):")
print(np.round(ptm.ndarray().real, 6))
print("its Chi matrix (2 at (0, 0) for the identity channel):")
print(np.round(Chi(damping).ndarray(), 6))

plus = StateVector([1, 1])  # |+>: damping shrinks the coherences and feeds |0>
expected = sum(k @ plus.get_density_matrix().ndarray() @ k.conj().T
               for k in (m.ndarray() for m in damping.left()))
print("|+><+| through the channel, by NumPy from the Kraus operators:")
print(np.round(expected, 6))
route = [Kraus, Choi, SuperOp, Chi, PTM, Kraus]
channel = damping
for step in route[1:]:
    channel = step(channel)
    result = channel.evolve(plus).ndarray()
    print(f"  after converting to {step.__name__:7s} evolve differs by at most",
          f"{np.abs(result - expected).max():.1e}")
print("back to Kraus operators (from the Choi matrix's eigenvectors):",
      len(channel.left()), "operators, the same map:",
      np.allclose(SuperOp(channel).ndarray(), SuperOp(damping).ndarray(), atol=1e-12))
