"""A short tour of vezoreri3: run it with ./dev demo.

A circuit prepares a Bell pair; vezoreri3.stateops gives its unitary and the pure and
mixed states it makes; then one qubit decays through a noisy channel, and fidelities
and distances say how far the pair has drifted. Qubit q is bit q of every index, so a
basis label such as "01" reads qubit 1, then qubit 0.
"""

import numpy as np

from vezoreri3.core import CNOT, H, QCircuit
from vezoreri3.stateops import (
    Choi,
    DensityMatrix,
    KL_divergence,
    Kraus,
    Matrix,
    StateVector,
    Unitary,
    hellinger_distance,
    hellinger_fidelity,
    state_fidelity,
)

np.set_printoptions(precision=3, suppress=True)

# A circuit from vezoreri3.core: a Hadamard on qubit 0, then a CNOT from qubit 0 to 1.
bell = QCircuit()
bell << H(0) << CNOT(0, 1)
print("circuit:", bell)

# Its unitary: column k is the state the circuit makes from the basis state |k>.
print("\nits unitary, times sqrt(2):")
print((Unitary(bell).ndarray() * np.sqrt(2)).real)

# A pure and a mixed state, both starting in |00>, evolved through the circuit:
# evolve returns a new state, update_by_evolve changes the state itself.
psi = StateVector(2).evolve(bell)
rho = DensityMatrix(2)
rho.update_by_evolve(bell)
print("\nStateVector(2) after the circuit, (|00> + |11>) / sqrt(2):", psi)
print("DensityMatrix(2) after the circuit, |psi><psi|:")
print(rho)

# Noise: qubit 1 decays to |0> with probability gamma (amplitude damping). Qubit 1 is
# the high bit, so its operators are the left factors of the Kronecker products.
gamma = 0.36
damping = [np.diag([1, np.sqrt(1 - gamma)]), np.array([[0, np.sqrt(gamma)], [0, 0]])]
noise = Kraus([np.kron(k, np.eye(2)) for k in damping])
noisy = noise.evolve(rho)
print(f"\nafter damping qubit 1 with gamma = {gamma}, by the Kraus operators:")
print(noisy)
same = Choi(noise).evolve(psi)  # the channel as a Choi matrix, on the pure state
print("by the Choi matrix, from the state vector: differs by at most",
      f"{np.abs(same.ndarray() - noisy.ndarray()).max():.1e}")

# How far has the pair drifted?
fidelity = state_fidelity(psi.ndarray(), noisy.ndarray())
print(f"\nfidelity with the Bell state: {fidelity:.4f}",
      f"(by hand: ((1 + sqrt(1 - gamma)) / 2)^2 = {((1 + np.sqrt(1 - gamma)) / 2) ** 2:.4f})")
print(f"purity: {noisy.purity().real:.4f} (1 for a pure state)")
ideal = {"00": 0.5, "11": 0.5}
measured = {format(i, "02b"): round(float(p.real), 12)
            for i, p in enumerate(np.diag(noisy.ndarray())) if abs(p) > 1e-12}
print("outcome probabilities, ideal:", ideal, " after the noise:", measured)
# Bhattacharyya coefficient sqrt(0.5 * 0.5) + sqrt(0.5 * 0.32) = 0.9: the distance is
# sqrt(1 - 0.9), the fidelity 0.9^2.
print(f"Hellinger distance: {hellinger_distance(ideal, measured):.4f},",
      f"Hellinger fidelity: {hellinger_fidelity(ideal, measured):.4f}")

# Qubit 1 alone reads 0 or 1 with probabilities (0.5, 0.5) ideally and (0.68, 0.32) after
# the noise: their Kullback-Leibler divergence is 0.5 ln(0.5/0.68) + 0.5 ln(0.5/0.32).
print(f"KL divergence of qubit 1's outcomes: {KL_divergence([0.5, 0.5], [0.68, 0.32]):.4f}",
      f"(by hand: {0.5 * np.log(0.5 / 0.68) + 0.5 * np.log(0.5 / 0.32):.4f})")

# Underneath every state and channel is the library's complex matrix.
m = Matrix(np.array([[1, 2j], [3, 4]]))
print(f"\na Matrix of {m.row_total()} x {m.col_total()}, element (0, 1) = {m.at(0, 1)}:")
print(m)
print("its adjoint:")
print(m.adjoint())
print(f"largest singular value {m.L2().real:.4f};",
      "equal to its transpose:", m == m.T(), " Hermitian:", m.is_hermitian())
