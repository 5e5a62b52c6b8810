"""A short tour of vezoreri3.stateops: run it with ./dev demo."""

import numpy as np

from vezoreri3.core import CNOT, H, QCircuit, RZ, T, TOFFOLI
from vezoreri3.stateops import Matrix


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
