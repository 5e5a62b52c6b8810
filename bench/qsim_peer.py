"""qsim (qsimcirq) as a second peer of the simulator rows: the same gates as a cirq
circuit, run on every core with qsim's gate fusion at 2 and at 4 qubits. qsim computes
in single precision (complex64), so its amplitudes differ from ours by about 1e-7.
"""

import os
import time
import warnings

import numpy as np

try:
    import cirq
    import qsimcirq
except ImportError:
    cirq = qsimcirq = None

FUSIONS = (2, 4)


def _u3(theta, phi, lam):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -np.exp(1j * lam) * s],
                     [np.exp(1j * phi) * s, np.exp(1j * (phi + lam)) * c]])


def cirq_circuit(qubits, gates):
    line = cirq.LineQubit.range(qubits)
    ops = []
    for name, targets, angles in gates:
        q = [line[t] for t in targets]
        if name == "H":
            ops.append(cirq.H(*q))
        elif name == "X":
            ops.append(cirq.X(*q))
        elif name == "U3":
            ops.append(cirq.MatrixGate(_u3(*angles)).on(*q))
        elif name == "CNOT":
            ops.append(cirq.CNOT(*q))
        elif name == "CP":
            ops.append(cirq.CZPowGate(exponent=angles[0] / np.pi).on(*q))
        elif name == "SWAP":
            ops.append(cirq.SWAP(*q))
        else:
            raise ValueError(name)
    # Qubit q is bit q of the index: the first qubit of the order is the most significant.
    return cirq.Circuit(ops), list(reversed(line))


def qsim_best(qubits, gates, runs, sample_indices):
    """(best seconds, its fusion, {fusion: seconds}, sampled amplitudes of that run)."""
    circuit, order = cirq_circuit(qubits, gates)
    times, samples = {}, {}
    for fusion in FUSIONS:
        options = qsimcirq.QSimOptions(cpu_threads=os.cpu_count(), max_fused_gate_size=fusion)
        simulator = qsimcirq.QSimSimulator(qsim_options=options)
        best = None
        for run in range(runs):
            with warnings.catch_warnings():
                # cirq's norm check of a large complex64 state warns although the norm,
                # summed in double precision, is 1 within 1e-6; the amplitudes are compared
                # with ours below.
                warnings.simplefilter("ignore", UserWarning)
                start = time.perf_counter()
                result = simulator.simulate(circuit, qubit_order=order)
                elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
            if run == 0:
                samples[fusion] = np.asarray(result.final_state_vector)[sample_indices].astype(np.complex128)
            del result
        times[fusion] = best
    fusion = min(times, key=times.get)
    return times[fusion], fusion, times, samples[fusion]
