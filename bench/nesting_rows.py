"""Circuits nested deep against the same gates flat.

Layers of a U3 on every qubit and CNOTs on a random pairing, 1200 gates (over the
simulator's 1000, so that the large-circuit path is considered) and 1000 (never fused), on
18 qubits, wrapped 998 times: each level holds the one below and takes its dagger, as
`o = QCircuit(); o << nested; nested = o.dagger()` does in Python. An even number of
daggers leaves the same unitary, so the nested circuit must give the flat one's state
in about the flat one's time. Ours is timed in the C++ benchmark binary (circuit_file/NAME,
CPUQVM::evolve, the path's decision included), nested and flat back to back, then aer
on the same gates.
"""

import os
import tempfile
from pathlib import Path

import runner
import workloads

QUBITS = 18
LEVELS = 998


def _way(run):
    return "fused" if run.fused else "gate by gate"


def nesting_rows(table, bench_binary, fmt_time, max_difference, with_aer):
    if with_aer:
        from qiskit_aer import AerSimulator

        simulator = AerSimulator(method="statevector")
    layers = workloads.random_layers(QUBITS, 1200 // (QUBITS + QUBITS // 2) + 1)
    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as name:
        directory = Path(name)
        for count in (1200, 1000):
            gates = layers[:count]
            runs = 5
            flat = runner.run_simulator(bench_binary, directory, f"flat_{count}", QUBITS, gates, runs)
            nested = runner.run_simulator(bench_binary, directory, f"nested_{count}", QUBITS, gates, runs,
                                          nested=LEVELS)
            case = f"{QUBITS} qubits, {count} gates, {LEVELS} levels"
            if nested.fused == flat.fused:
                ways = f"both {_way(nested)}"
            else:
                ways = f"nested {_way(nested)}, flat {_way(flat)}"
            note = (f"nested/flat {nested.seconds / flat.seconds:.2f}; {ways}; the path's decision"
                    f"{' and transpile' if nested.fused else ''} {fmt_time(nested.path_seconds)} nested, "
                    f"{fmt_time(flat.path_seconds)} flat")
            table.add("nested circuit, peer ours flat", case, nested.seconds, flat.seconds,
                      max_difference(nested.samples, flat.samples), note)
            if with_aer:
                peer_time, peer_samples = runner.run_aer(simulator, workloads.qiskit_circuit(QUBITS, gates),
                                                         QUBITS, runs)
                table.add("nested circuit", case, nested.seconds, peer_time,
                          max_difference(nested.samples, peer_samples), f"{note}; aer fuses, flat")
