"""The busy-machine rows: our simulator and aer on the same circuits, first on a quiet
machine, then with every processor this process may run on kept busy by a loop that
the benchmark starts and ends itself; and our large decompositions against qiskit's and
NumPy's, quiet, with a quarter of the processors busy, and with all of them busy.

A row pair per simulator workload: "quiet" and "N cores busy", each the best of a few
runs, ours and aer taking turns so that both meet the same load; the busy row's note
gives each side's busy time over its quiet time. The workloads: 1000 RX gates on 18
qubits (the gate-by-gate path), QFT on 20 qubits (gate by gate, runs of controlled phases
in one pass), random layers on 20 qubits (the fused path), and Unitary of a 10-qubit
circuit (the column workers; peer qiskit's Operator).

Three rows per decomposition (decomposition_rows): the validation of a density matrix
from an array (10 and 11 qubits; peer qiskit's DensityMatrix.is_valid), the validated
fidelity of a vector and a matrix (10 qubits), the fidelity of two mixed states (9 qubits)
and the spectral norm of a 1024 x 1024 matrix (peer NumPy's norm of order 2). Both sides
decompose with OpenBLAS: ours on the processors free at the call, NumPy on all of them.

And, quiet, NumPy's threaded product right after short calls of ours that reach BLAS or
LAPACK, against the same product alone (numpy_after_call_rows): NumPy's OpenBLAS keeps its
team's threads for its next call, and a call of ours leaves them there.
"""

import os
import signal
import statistics
import subprocess
import sys
import time

import numpy as np

import runner
import workloads

# One busy loop, pinned to the processor given as its first argument. It ends by itself
# after the seconds given as its second argument, and with the benchmark: the kernel
# sends it SIGKILL when the benchmark dies (parent-death signal), and it leaves when its
# parent is no longer the benchmark.
_LOOP = r"""
import ctypes, os, sys, time
parent = int(sys.argv[3])
try:
    ctypes.CDLL(None, use_errno=True).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL
except (AttributeError, OSError):
    pass
if os.getppid() != parent:
    sys.exit(0)
os.sched_setaffinity(0, {int(sys.argv[1])})
end = time.monotonic() + float(sys.argv[2])
print("ready", flush=True)
n = 0
while True:
    n += 1
    if n % 100000 == 0 and (time.monotonic() > end or os.getppid() != parent):
        break
"""

# No busy phase lasts longer than this; a loop left behind by a benchmark that hangs
# ends by itself then.
LOOP_SECONDS = 600


class BusyLoops:
    """Context: one busy loop on each of the first `count` processors of the affinity mask
    (all of them when `count` is None) while it is open. On leaving (normally, by an
    exception, Ctrl-C or SIGTERM) every loop is killed and waited for."""

    def __init__(self, count=None, seconds=LOOP_SECONDS):
        self.count = count
        self.seconds = seconds
        self.loops = []
        self.previous_term = None

    def __enter__(self):
        self.previous_term = signal.signal(signal.SIGTERM, _terminate)
        try:
            for cpu in sorted(os.sched_getaffinity(0))[:self.count]:
                self.loops.append(subprocess.Popen(
                    [sys.executable, "-c", _LOOP, str(cpu), str(self.seconds), str(os.getpid())],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True))
            for loop in self.loops:
                if loop.stdout.readline().strip() != "ready":
                    raise RuntimeError("a busy loop did not start")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return len(self.loops)

    def __exit__(self, *exc):
        for loop in self.loops:
            if loop.poll() is None:
                loop.kill()
        for loop in self.loops:
            loop.wait()
            loop.stdout.close()
        self.loops = []
        signal.signal(signal.SIGTERM, self.previous_term)
        return False


def _terminate(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


def _best_pair(ours, peer, runs, enough=20.0):
    """The best times of `runs` turns of ours then peer (fewer once `enough` seconds have
    gone), and the results of the first turn."""
    ours_times, peer_times, results = [], [], None
    for turn in range(runs):
        t_ours, r_ours = runner.timed(ours)
        t_peer, r_peer = runner.timed(peer)
        ours_times.append(t_ours)
        peer_times.append(t_peer)
        if turn == 0:
            results = (r_ours, r_peer)
        del r_ours, r_peer
        if sum(ours_times) + sum(peer_times) > enough:
            break
    return min(ours_times), min(peer_times), results


def _rx_gates(qubits, count, seed=7):
    rng = np.random.default_rng(seed)
    return [("RX", (k % qubits,), (float(rng.uniform(-3, 3)),)) for k in range(count)]


def _aer_run(simulator, qubits, gates):
    from qiskit import transpile

    circuit = workloads.qiskit_circuit(qubits, gates)
    circuit.save_statevector()
    circuit = transpile(circuit, simulator, optimization_level=0)
    return lambda: np.asarray(simulator.run(circuit).result().get_statevector())


def busy_rows(table, ours, quick, max_difference):
    from qiskit import quantum_info as qi
    from qiskit_aer import AerSimulator

    simulator = AerSimulator(method="statevector")
    n_sim = 18 if quick else 20
    layers = 1000 // (n_sim + n_sim // 2) + 1
    cases = [
        ("1000 RX", 18, _rx_gates(18, 1000), "gate by gate"),
        ("QFT", n_sim, workloads.qft(n_sim), "gate by gate, runs of CPs in one pass"),
        ("random layers", n_sim, workloads.random_layers(n_sim, layers), "ours fused"),
    ]
    runs = 3
    prepared = []
    for name, n, gates, how in cases:
        circuit = workloads.our_circuit(gates)
        start = np.zeros(2 ** n, dtype=complex)
        start[0] = 1
        state = ours.StateVector(start)
        prepared.append((f"busy machine: {name}", f"{n} qubits, {len(gates)} gates",
                         lambda state=state, circuit=circuit: state.evolve(circuit).ndarray(),
                         _aer_run(simulator, n, gates), how))
    n_unitary = 8 if quick else 10
    gates = workloads.random_gates(n_unitary, 20 * n_unitary)
    circuit, peer_circuit = workloads.our_circuit(gates), workloads.qiskit_circuit(n_unitary, gates)
    prepared.append(("busy machine: Unitary(circuit)", f"{n_unitary} qubits, {len(gates)} gates",
                     lambda: ours.Unitary(circuit).ndarray(), lambda: qi.Operator(peer_circuit).data,
                     "column workers; peer qiskit Operator"))

    for work, case, ours_run, peer_run, how in prepared:
        ours_quiet, peer_quiet, (a, b) = _best_pair(ours_run, peer_run, runs)
        table.add(work, f"{case}, quiet", ours_quiet, peer_quiet, max_difference(a, b), how)
        del a, b
        with BusyLoops() as cores:
            ours_busy, peer_busy, (a, b) = _best_pair(ours_run, peer_run, runs)
        table.add(work, f"{case}, {cores} cores busy", ours_busy, peer_busy, max_difference(a, b),
                  f"busy / quiet: ours {ours_busy / ours_quiet:.1f}, peer {peer_busy / peer_quiet:.1f}")
        del a, b


def _random_density_matrix(rng, qubits):
    d = 2 ** qubits
    a = rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d))
    rho = a @ a.conj().T
    return rho / np.trace(rho).real


def decomposition_rows(table, ours, qi, quick, max_difference):
    rng = np.random.default_rng(34)
    sizes = (8, 9) if quick else (10, 11)
    cases = []
    for n in sizes:
        rho = _random_density_matrix(rng, n)
        # Construction validates (the result: it was valid).
        cases.append(("busy machine: DensityMatrix(array), validating", f"{n} qubits",
                      lambda rho=rho: ours.DensityMatrix(rho) is not None,
                      lambda rho=rho: qi.DensityMatrix(rho).is_valid(), "peer qiskit is_valid"))
    n = sizes[0]
    rho = _random_density_matrix(rng, n)
    psi = rng.normal(size=2 ** n) + 1j * rng.normal(size=2 ** n)
    psi /= np.linalg.norm(psi)
    cases.append(("busy machine: state_fidelity(vector, matrix), validating", f"{n} qubits",
                  lambda: ours.state_fidelity(psi, rho, True),
                  lambda: qi.state_fidelity(psi, rho, validate=True), "peer qiskit"))
    m = n - 1
    rho1, rho2 = _random_density_matrix(rng, m), _random_density_matrix(rng, m)
    cases.append(("busy machine: state_fidelity(matrix, matrix)", f"{m} qubits",
                  lambda: ours.state_fidelity(rho1, rho2, False),
                  lambda: qi.state_fidelity(rho1, rho2, validate=False), "peer qiskit"))
    side = 2 ** n
    a = rng.normal(size=(side, side)) + 1j * rng.normal(size=(side, side))
    matrix = ours.Matrix(a)
    cases.append(("busy machine: Matrix.L2", f"{side} x {side}", lambda: matrix.L2(),
                  lambda: np.linalg.norm(a, 2), "peer NumPy norm(a, 2)"))

    processors = len(os.sched_getaffinity(0))
    quarter = max(1, processors // 4)
    for work, case, ours_run, peer_run, how in cases:
        ours_quiet, peer_quiet, (a_result, b_result) = _best_pair(ours_run, peer_run, 3)
        table.add(work, f"{case}, quiet", ours_quiet, peer_quiet, max_difference(a_result, b_result), how)
        for busy in (quarter, processors):
            with BusyLoops(busy):
                ours_busy, peer_busy, (a_result, b_result) = _best_pair(ours_run, peer_run, 3)
            table.add(work, f"{case}, {busy} of {processors} cores busy", ours_busy, peer_busy,
                      max_difference(a_result, b_result),
                      f"busy / quiet: ours {ours_busy / ours_quiet:.1f}, peer {peer_busy / peer_quiet:.1f}")
    numpy_after_call_rows(table, ours, max_difference)


def numpy_after_call_rows(table, ours, max_difference, pairs=200, turns=5):
    """NumPy's 300 x 300 product timed alone after each of `pairs` short calls of ours
    (ours), against the same products with no call between them (peer): per product, the
    median of `turns` turns taken in alternation."""
    rng = np.random.default_rng(35)
    b = rng.normal(size=(300, 300))
    small, medium = ours.Matrix(np.eye(4) * 2.5), ours.Matrix(rng.normal(size=(64, 64)))
    rho1, rho2 = _random_density_matrix(rng, 2), _random_density_matrix(rng, 2)
    calls = [("Matrix.L2, 4 x 4", small.L2), ("Matrix.L2, 64 x 64", medium.L2),
             ("state_fidelity(matrix, matrix), 2 qubits", lambda: ours.state_fidelity(rho1, rho2, False))]

    def products(call):
        total = 0.0
        for _ in range(pairs):
            if call is not None:
                call()
            start = time.perf_counter()
            b @ b
            total += time.perf_counter() - start
        return total / pairs

    b @ b  # NumPy's team starts here, not in the first turn
    for name, call in calls:
        after, alone = [], []
        for _ in range(turns):
            after.append(products(call))
            alone.append(products(None))
        table.add("NumPy's 300 x 300 product after a call", name, statistics.median(after),
                  statistics.median(alone), max_difference(b @ b, b @ b),
                  "ours: NumPy's product right after the call; peer: the product alone; medians")
