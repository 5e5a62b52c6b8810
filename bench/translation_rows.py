"""Transpilation into basic gates against qiskit's transpile, on the same circuits.

Our side runs in the C++ benchmark binary (the transpiler has no Python surface): the
circuits and their settings go to files that
src/Transpiler/Translation/TranslationRows.bench.cpp reads, and it writes back the
output's two-qubit gate count and depth. qiskit transpiles the same
gates with basis_gates=['cx', 'u3'], in the same process right after ours, so that both
meet the same load on the machine.
"""

import os
import tempfile
from pathlib import Path

import runner
import workloads

SEED = 7


def cases(quick):
    """(name, qubits, gates, level, edges or None)."""
    count = 2000 if quick else 10_000
    circuits = [("random", 20, workloads.random_gates(20, count)), ("qft", 20, workloads.qft(20))]
    out = []
    for name, n, gates in circuits:
        out.append((f"{name}_l1", n, gates, 1, None))
    for name, n, gates in circuits:
        out.append((f"{name}_hh27_l2", n, gates, 2, workloads.heavy_hex_27()))
    return out


def _run_ours(bench_binary, directory, name, n, gates, level, edges, runs):
    """((best seconds, two-qubit gates, depth), None), or (None, why it failed)."""
    runner.write_only(directory, f"{name}.circuit", workloads.circuit_text(n, gates))
    settings = [f"level {level}", "basis CNOT U3", f"seed {SEED}"]
    if edges:
        settings.append("edges " + " ".join(f"{a} {b}" for a, b in edges))
    runner.write_only(directory, f"{name}.settings", "\n".join(settings) + "\n")
    try:
        rows = runner.run_benchmarks(bench_binary, f"^translation/{name}/", directory, runs)
    except runner.BenchmarkFailed as failure:
        return None, failure.reason
    shape = dict(line.split() for line in directory.joinpath(f"{name}.result").read_text().splitlines())
    return (min(row["seconds"] for row in rows), int(shape["two_qubit_gates"]), int(shape["depth"])), None


def translation_rows(table, bench_binary, quick=False):
    from qiskit import transpile

    runs = 2 if quick else 3
    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as directory:
        for name, n, gates, level, edges in cases(quick):
            ours, failure = _run_ours(bench_binary, Path(directory), name, n, gates, level, edges, runs)
            if ours is None:
                print(f"(translation {name}: ours failed: {failure})")
                continue
            ours_time, ours_2q, ours_depth = ours
            circuit = workloads.qiskit_circuit(n, gates)
            coupling = None
            if edges:
                coupling = workloads.coupling_map(edges)
            peer_time, peer = runner.best_of(
                lambda: transpile(circuit, basis_gates=["cx", "u3"], coupling_map=coupling,
                                  optimization_level=level, seed_transpiler=SEED), runs)
            peer_2q = peer.num_nonlocal_gates()
            kind = "QFT" if name.startswith("qft") else "random"
            chip = "heavy-hex 27" if edges else "no chip"
            table.add(f"transpile: {kind}, {chip}", f"{n} q, {len(gates)} g, level {level}", ours_time,
                      peer_time, float("nan"),
                      f"2q {ours_2q} vs {peer_2q}; depth {ours_depth} vs {peer.depth()}")
