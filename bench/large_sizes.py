"""The module at the sizes the README allows, against the NumPy, SciPy or qiskit call that
does the same work on the same data. Long (validation at 11 qubits and beyond takes
seconds on both sides): ./dev bench --only large."""

import numpy as np
import scipy.stats

import workloads


def evolve_rows(table, compare, ours, rng, qubit_counts):
    """DensityMatrix.evolve against qiskit-aer's density-matrix method on the same rho and
    circuit (transpiled once, outside the timing)."""
    try:
        from qiskit import QuantumCircuit, transpile
        from qiskit_aer import AerSimulator
        import qiskit_aer.library  # noqa: F401  (set_density_matrix, save_density_matrix)
    except ImportError:
        print("(DensityMatrix.evolve: skipped, qiskit-aer is not available)")
        return
    simulator = AerSimulator(method="density_matrix")
    for n in qubit_counts:
        gates = workloads.random_gates(n, 20 * n)
        circuit = workloads.our_circuit(gates)
        rho = workloads.random_density_matrix(rng, n)
        peer = QuantumCircuit(n)
        peer.set_density_matrix(rho)
        peer.compose(workloads.qiskit_circuit(n, gates), inplace=True)
        peer.save_density_matrix()
        peer = transpile(peer, simulator)
        state = ours.DensityMatrix(rho)
        compare(table, "DensityMatrix.evolve(circuit)", f"{n} qubits, {20 * n} gates",
                lambda: state.evolve(circuit),
                lambda: np.asarray(simulator.run(peer).result().data()["density_matrix"]),
                lambda s: s.ndarray(), lambda a: a, "peer: aer, density_matrix method")


def rows(table, compare, ours, qi, quick):
    rng = np.random.default_rng(17)
    same = (lambda x: x, lambda x: x)
    arrays = (lambda s: s.ndarray(), lambda s: s.data)

    for n in ([6, 8] if quick else [6, 8, 10, 11]):
        rho = workloads.random_density_matrix(rng, n)
        compare(table, "DensityMatrix(array), validating", f"{n} qubits",
                lambda: ours.DensityMatrix(rho), lambda: qi.DensityMatrix(rho).is_valid(),
                lambda s: s.is_valid(), lambda v: v, "peer: DensityMatrix(arr).is_valid()")
        if n <= 8:
            listed = rho.tolist()
            compare(table, "DensityMatrix(list), validating", f"{n} qubits",
                    lambda: ours.DensityMatrix(listed), lambda: qi.DensityMatrix(listed).is_valid(),
                    lambda s: s.is_valid(), lambda v: v)
        state, peer = ours.DensityMatrix(rho), qi.DensityMatrix(rho)
        compare(table, "DensityMatrix.is_valid", f"{n} qubits", state.is_valid, peer.is_valid, *same)
        compare(table, "DensityMatrix.purity", f"{n} qubits", state.purity, peer.purity, *same)

    for side in ([128, 256] if quick else [128, 256, 512, 1024]):
        a = rng.normal(size=(side, side)) + 1j * rng.normal(size=(side, side))
        m = ours.Matrix(a)
        compare(table, "Matrix.L2", f"{side}^2", lambda: m.L2().real,
                lambda: np.linalg.norm(a, 2), *same, "peer: np.linalg.norm(a, 2)")

    for n in ([8, 10] if quick else [8, 10, 12, 13]):
        rho = np.eye(2 ** n, dtype=complex) / 2 ** n
        state, peer = ours.DensityMatrix(rho), qi.DensityMatrix(rho)
        compare(table, "DensityMatrix.ndarray()", f"{n} qubits", state.ndarray,
                lambda: np.array(peer.data), *same, "peer: a NumPy copy")
        compare(table, "DensityMatrix copy", f"{n} qubits", lambda: ours.DensityMatrix(state),
                peer.copy, *arrays)
        other, other_peer = ours.DensityMatrix(state), peer.copy()
        compare(table, "DensityMatrix ==", f"{n} qubits", lambda: state == other,
                lambda: peer == other_peer, *same)

    evolve_rows(table, compare, ours, rng, [8, 10] if quick else [10, 11, 12])

    for n in ([10] if quick else [10, 11, 12, 13]):
        psi = rng.normal(size=2 ** n) + 1j * rng.normal(size=2 ** n)
        psi /= np.linalg.norm(psi)
        peer_psi = qi.Statevector(psi)
        if n <= 11:
            rho = workloads.random_density_matrix(rng, n)
            peer_rho = qi.DensityMatrix(rho)
            compare(table, "state_fidelity(vector, matrix)", f"{n} qubits",
                    lambda: ours.state_fidelity(psi, rho, validate=False),
                    lambda: qi.state_fidelity(peer_psi, peer_rho, validate=False), *same,
                    "validate=False")
        vector = ours.StateVector(psi)
        compare(table, "DensityMatrix(StateVector)", f"{n} qubits",
                lambda: ours.DensityMatrix(vector), lambda: qi.DensityMatrix(peer_psi), *arrays)
        compare(table, "StateVector.get_density_matrix", f"{n} qubits",
                vector.get_density_matrix, lambda: np.outer(psi, psi.conj()),
                lambda m: m.ndarray(), lambda m: m, "peer: np.outer")

    for n in ([16, 20] if quick else [16, 20, 22, 24]):
        psi = rng.normal(size=2 ** n) + 1j * rng.normal(size=2 ** n)
        compare(table, "StateVector(array)", f"{n} qubits", lambda: ours.StateVector(psi),
                lambda: psi / np.linalg.norm(psi), lambda s: s.ndarray(), lambda a: a,
                "peer: NumPy copy and normalise")
        vector = ours.StateVector(psi)
        compare(table, "StateVector.purity", f"{n} qubits", vector.purity,
                lambda: np.sum(np.abs(psi / np.linalg.norm(psi)) ** 2) ** 2 + 0j, *same)
        if n >= 22:
            a, b = psi / np.linalg.norm(psi), np.roll(psi, 1) / np.linalg.norm(psi)
            compare(table, "state_fidelity(vector, vector)", f"{n} qubits",
                    lambda: ours.state_fidelity(a, b), lambda: qi.state_fidelity(a, b), *same,
                    "arrays, validated")

    for side in ([2048] if quick else [2048, 4096]):
        a = rng.normal(size=(side, side)) + 1j * rng.normal(size=(side, side))
        f = np.asfortranarray(a)
        compare(table, "Matrix(array)", f"{side}^2 C order", lambda: ours.Matrix(a),
                lambda: np.array(a), lambda m: m.ndarray(), lambda x: x, "peer: a NumPy copy")
        compare(table, "Matrix(array)", f"{side}^2 Fortran order", lambda: ours.Matrix(f),
                lambda: np.array(f), lambda m: m.ndarray(), lambda x: x, "peer: a NumPy copy")
        m = ours.Matrix(a)
        compare(table, "Matrix.ndarray()", f"{side}^2", m.ndarray, lambda: np.array(a), *same)
        compare(table, "Matrix.hermitian_conjugate", f"{side}^2", m.hermitian_conjugate,
                lambda: np.ascontiguousarray(a.conj().T), lambda m: m.ndarray(), lambda x: x)
        compare(table, "Matrix.transpose", f"{side}^2", m.transpose,
                lambda: np.ascontiguousarray(a.T), lambda m: m.ndarray(), lambda x: x)

    for n in ([4] if quick else [4, 5]):
        channel = ours.SuperOp(ours.Kraus(workloads.random_kraus(rng, n)))
        data = channel.ndarray()
        compare(table, "SuperOp.ndarray()", f"{n} qubits", channel.ndarray,
                lambda: np.array(data), *same, "peer: a NumPy copy")

    size = 2 ** 16 if quick else 2 ** 20
    p, q = rng.random(size), rng.random(size)
    p, q = p / p.sum(), q / q.sum()
    compare(table, "KL_divergence(arrays)", f"{size} outcomes", lambda: ours.KL_divergence(p, q),
            lambda: scipy.stats.entropy(p, q), *same, "peer: scipy.stats.entropy")
