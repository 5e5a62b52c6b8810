"""Two-qubit synthesis and multi-controlled X against qiskit's synthesis.

Rows:
- TwoQubitBasisDecomposer over CZ on the same unitaries: 2000 Haar-random ones, and a set
  of the special classes (tensor products, and random one-qubit layers around CZ, iSWAP,
  sqrt(iSWAP), a c = 0 point and SWAP). Time per synthesis: our C++ benchmark
  two_qubit_synthesis/NAME (src/Transpiler/Synthesis/TwoQubitSynthesis.bench.cpp) against
  qiskit's TwoQubitBasisDecomposer(CZGate()) called on each matrix (a QuantumCircuit
  back). Difference: the largest entry-wise difference between the unitaries of the two
  circuits (both keep the global phase). The note counts the unitaries where the CZ
  counts differ.
- X with 3 to 12 controls and no ancilla: our decompose_multi_controlled_x
  (mcx_no_ancilla/N) against qiskit's transpile of MCXGate into CX and U; the note
  gives the two-qubit gate counts (ours: CNOTs and singly controlled rotations, and the
  CX count once each controlled rotation is two CX). Timing is reported, the counts
  are the point.
"""

import os
import tempfile
from pathlib import Path

import numpy as np

import runner


def haar_unitaries(rng, count, dim=4):
    """`count` Haar-random dim x dim unitaries (QR of complex Gaussians, phases fixed)."""
    z = (rng.normal(size=(count, dim, dim)) + 1j * rng.normal(size=(count, dim, dim))) / np.sqrt(2)
    q, r = np.linalg.qr(z)
    d = np.diagonal(r, axis1=1, axis2=2)
    return q * (d / np.abs(d))[:, None, :]


def canonical(a, b, c):
    """exp(i (a XX + b YY + c ZZ))."""
    x = np.array([[0, 1], [1, 0]], dtype=complex)
    y = np.array([[0, -1j], [1j, 0]])
    z = np.diag([1.0 + 0j, -1.0])
    result = np.eye(4, dtype=complex)
    for t, p in ((a, x), (b, y), (c, z)):
        result = result @ (np.cos(t) * np.eye(4) + 1j * np.sin(t) * np.kron(p, p))
    return result


def special_unitaries(rng, per_class):
    """Random one-qubit layers around gates of every CZ count, with a random phase."""
    s = 1 / np.sqrt(2)
    gates = [np.eye(4, dtype=complex), np.diag([1, 1, 1, -1]).astype(complex),
             np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]]),
             np.array([[1, 0, 0, 0], [0, s, 1j * s, 0], [0, 1j * s, s, 0], [0, 0, 0, 1]]),
             canonical(0.7, 0.4, 0.0),
             np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)]
    out = []
    for gate in gates:
        for _ in range(per_class):
            a, b, c, d = haar_unitaries(rng, 4, dim=2)
            phase = np.exp(1j * rng.uniform(-np.pi, np.pi))
            out.append(phase * np.kron(a, b) @ gate @ np.kron(c, d))
    return np.array(out)


def synthesis_rows(table, bench_binary, quick):
    from qiskit import QuantumCircuit, transpile
    from qiskit.circuit.library import CZGate
    from qiskit.quantum_info import Operator
    from qiskit.synthesis import TwoQubitBasisDecomposer

    rng = np.random.default_rng(12)
    sets = {"haar": haar_unitaries(rng, 200 if quick else 2000),
            "special": special_unitaries(rng, 20 if quick else 100)}
    controls = [3, 4, 5, 6] if quick else list(range(3, 13))
    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as name:
        directory = Path(name)
        for key, unitaries in sets.items():
            np.ascontiguousarray(unitaries, dtype=np.complex128).tofile(directory / f"{key}.unitaries")
        (directory / "mcx.controls").write_text(" ".join(map(str, controls)))
        # The iteration counts are the binary's: mcx_no_ancilla is too fast for one.
        ours = runner.best_runs(
            runner.run_benchmarks(bench_binary, "^(two_qubit_synthesis|mcx_no_ancilla)/", directory, 3,
                                  folder_variable="ZEZIRA3_SYNTHESIS_DIR", one_iteration=False),
            lambda row: row["run_name"])

        decomposer = TwoQubitBasisDecomposer(CZGate())
        for key, unitaries in sets.items():
            count = len(unitaries)
            our_time = ours[f"two_qubit_synthesis/{key}/manual_time"]["seconds"] / count
            peer_time, circuits = runner.best_of(lambda: [decomposer(u) for u in unitaries], 3)
            our_cz = np.fromfile(directory / f"{key}.cz", dtype=np.int32)
            our_made = np.fromfile(directory / f"{key}.circuits", dtype=np.complex128).reshape(-1, 4, 4)
            peer_cz = np.array([c.count_ops().get("cz", 0) for c in circuits])
            peer_made = np.array([Operator(c).data for c in circuits])
            differ = int(np.sum(our_cz != peer_cz))
            worst_target = float(np.max(np.abs(our_made - unitaries)))
            case = f"{count} Haar unitaries" if key == "haar" else f"{count} special-class"
            table.add("two-qubit synthesis (CZ basis)", case, our_time, peer_time / count,
                      float(np.max(np.abs(our_made - peer_made))),
                      f"CZ counts differ on {differ}; ours vs target {worst_target:.1e}")

        for n in controls:
            bench = ours[f"mcx_no_ancilla/{n}"]
            circuit = QuantumCircuit(n + 1)
            circuit.mcx(list(range(n)), n)
            peer_time, lowered = runner.best_of(
                lambda: transpile(circuit, basis_gates=["cx", "u"], optimization_level=0), 3)
            peer_two = sum(1 for inst in lowered.data if inst.operation.num_qubits == 2)
            table.add("multi-controlled X, no ancilla", f"{n} controls", bench["seconds"], peer_time,
                      float("nan"),
                      f"two-qubit gates: ours {int(bench['two_qubit_gates'])} "
                      f"({int(bench['cx_equivalent'])} as CX), qiskit {peer_two} CX")
