"""Routing onto a chip's coupling map: our RoutingPass against qiskit's SabreSwap.

Both sides route the same circuit on the same coupling map from the trivial initial
layout (qubit q on physical qubit q) with fixed seeds. "basic", "lookahead" and "decay"
meet SabreSwap with the same heuristic, one trial each; "light_sabre" meets SabreSwap's
default ("decay", the LightSABRE search of qiskit's Rust core), four trials each, run in
parallel on both sides, and once more on one thread on both sides (ours with the thread
option 1, qiskit in a child process with RAYON_NUM_THREADS=1). Ours runs in the C++
benchmark binary (routing files, see src/Transpiler/Routing/Routing.bench.cpp), only
RoutingPass::operate timed; the peer's time is SabreSwap.run on a ready DAGCircuit. Added
SWAPs: SWAPs in the routed circuit less those of the input.
"""

import json
import subprocess
import sys
import tempfile
import time
import os
from pathlib import Path

import numpy as np

import runner
import workloads

METHODS = [("basic", "basic", 1), ("lookahead", "lookahead", 1), ("decay", "decay", 1),
           ("light_sabre", "decay", 4)]


# --- coupling maps -------------------------------------------------------------------

def line(n):
    return [(i, i + 1) for i in range(n - 1)]


def grid(rows, cols):
    edges = []
    for r in range(rows):
        for c in range(cols):
            q = r * cols + c
            if c + 1 < cols:
                edges.append((q, q + 1))
            if r + 1 < rows:
                edges.append((q, q + cols))
    return edges


def heavy_hex_rows(rows, cols, trim_corners=False):
    """Heavy-hex: `rows` chains of `cols` qubits, neighbouring chains joined by bridge
    qubits at every fourth column (columns 0, 4, ... below even rows, 2, 6, ... below odd
    ones). With `trim_corners` the first chain drops its last qubit and the last chain
    its first, as on IBM's 127-qubit Eagle (7 rows of 15)."""
    numbers = {}
    edges = []
    count = 0

    def qubit(key):
        nonlocal count
        if key not in numbers:
            numbers[key] = count
            count += 1
        return numbers[key]

    for r in range(rows):
        columns = range(cols)
        if trim_corners and r == 0:
            columns = range(cols - 1)
        elif trim_corners and r == rows - 1:
            columns = range(1, cols)
        columns = list(columns)
        for c in columns:
            qubit(("row", r, c))
        for c in columns[:-1]:
            edges.append((numbers[("row", r, c)], numbers[("row", r, c + 1)]))
        if r + 1 < rows:
            for c in range(0 if r % 2 == 0 else 2, cols, 4):
                b = qubit(("bridge", r, c))
                edges.append((numbers[("row", r, c)], b))
        if r > 0:
            for c in range(0 if (r - 1) % 2 == 0 else 2, cols, 4):
                if ("row", r, c) in numbers:
                    edges.append((numbers[("bridge", r - 1, c)], numbers[("row", r, c)]))
    return count, edges


def topologies(quick):
    eagle_count, eagle = heavy_hex_rows(7, 15, trim_corners=True)
    assert eagle_count == 127
    maps = [("heavy-hex 27", 27, workloads.heavy_hex_27()), ("line 20", 20, line(20)),
            ("grid 10x10", 100, grid(10, 10)), ("heavy-hex 127", 127, eagle)]
    return maps[:2] if quick else maps


# --- circuits ------------------------------------------------------------------------

def quantum_volume(qubits, seed=3):
    """Quantum-volume shape: `qubits` layers, each pairing the qubits at random and giving
    every pair a random two-qubit block (U3 on both, CNOT, U3 on both, CNOT, U3 on both,
    CNOT, as a generic SU(4) needs)."""
    rng = np.random.default_rng(seed)
    gates = []

    def u3(q):
        gates.append(("U3", (q,), tuple(float(x) for x in rng.uniform(-3.1, 3.1, 3))))

    for _ in range(qubits):
        order = rng.permutation(qubits)
        for i in range(0, qubits - 1, 2):
            a, b = int(order[i]), int(order[i + 1])
            for _ in range(3):
                u3(a)
                u3(b)
                gates.append(("CNOT", (a, b), ()))
            u3(a)
            u3(b)
    return gates


def random_two_qubit(qubits, count, seed=11):
    """`count` CNOTs on random pairs, each after a U3 on its target."""
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(count):
        a, b = (int(x) for x in rng.choice(qubits, 2, replace=False))
        gates.append(("U3", (b,), tuple(float(x) for x in rng.uniform(-3.1, 3.1, 3))))
        gates.append(("CNOT", (a, b), ()))
    return gates


def circuits(quick):
    """(case, logical qubits, gates, topology names it runs on)."""
    cases = [("QFT 20", 20, workloads.qft(20), None),
             ("random 20q x 400", 20, random_two_qubit(20, 400), None),
             ("QV 20", 20, quantum_volume(20), None)]
    if not quick:
        cases += [("random 27q x 600", 27, random_two_qubit(27, 600, seed=12), "no line"),
                  ("QV 27", 27, quantum_volume(27, seed=4), "no line")]
    return cases


def large_case():
    """About 1000 qubits of heavy-hex and 10^5 gates (half CNOTs on random pairs)."""
    count, edges = heavy_hex_rows(19, 43)
    return f"random {count}q x 100000", count, random_two_qubit(count, 50000, seed=13), edges


# --- running -------------------------------------------------------------------------

def routing_text(method, trials, seed, edges, gates, threads=0):
    lines = [f"method {method}", f"trials {trials}", f"seed {seed}", f"threads {threads}"]
    lines += [f"edge {a} {b}" for a, b in edges]
    lines += [workloads.gate_line(*gate) for gate in gates]
    return "\n".join(lines) + "\n"


def run_ours(bench_binary, directory, runs):
    """Runs every routing file of `directory` in one process; {name: (best time, swaps)}."""
    rows = runner.run_benchmarks(bench_binary, "^routing_file/", directory, runs,
                                 folder_variable="ZEZIRA3_ROUTING_DIR")
    results = {}
    for name, row in runner.best_runs(rows, lambda row: row["name"].split("/")[1]).items():
        fields = dict(line.split() for line in (directory / f"{name}.result").read_text().splitlines())
        if int(fields["uncoupled"]) != 0:
            raise RuntimeError(f"{name}: {fields['uncoupled']} two-qubit gates left uncoupled")
        results[name] = (row["seconds"], int(fields["swaps"]))
    return results


def run_peer(physical, edges, gates, heuristic, trials, seed, runs):
    """SabreSwap on the circuit placed on `physical` qubits: (best time, SWAPs)."""
    from qiskit.converters import circuit_to_dag
    from qiskit.transpiler.passes import SabreSwap

    circuit = workloads.qiskit_circuit(physical, gates)
    coupling = workloads.coupling_map(edges)
    best, swaps = float("inf"), None
    for _ in range(runs):
        dag = circuit_to_dag(circuit)
        router = SabreSwap(coupling, heuristic=heuristic, seed=seed, trials=trials)
        start = time.perf_counter()
        routed = router.run(dag)
        best = min(best, time.perf_counter() - start)
        swaps = routed.count_ops().get("swap", 0)
    return best, swaps


def run_peer_single_thread(jobs):
    """run_peer for each (physical, edges, gates, heuristic, trials, seed, runs) of `jobs`
    in a child process whose Rust thread pool has one thread: [(best time, SWAPs)]."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(jobs, f)
        path = f.name
    try:
        done = subprocess.run([sys.executable, __file__, "--peer-single-thread", path],
                              env={**os.environ, "RAYON_NUM_THREADS": "1"},
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"single-thread peer failed:\n{done.stderr}")
        return [tuple(r) for r in json.loads(done.stdout)]
    finally:
        os.unlink(path)


def routing_rows(table, bench_binary, fmt_time, quick=False):
    rows = []
    jobs = []
    for topology, physical, edges in topologies(quick):
        for case, qubits, gates, where in circuits(quick):
            if where == "no line" and topology.startswith("line"):
                continue
            for method, heuristic, trials in METHODS:
                jobs.append((f"{case} on {topology}", method, heuristic, trials, physical, edges, gates, 5))
    if not quick:
        case, physical, gates, edges = large_case()
        for method, heuristic, trials in [("light_sabre", "decay", 4), ("basic", "basic", 1)]:
            jobs.append((f"{case} on heavy-hex {physical}", method, heuristic, trials, physical, edges,
                         gates, 1))

    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as directory:
        directory = Path(directory)
        by_runs = {}
        single = []  # jobs also timed on one thread: the parallel trials
        # One folder per repetition count: the binary runs a whole folder at once.
        for index, (case, method, heuristic, trials, physical, edges, gates, runs) in enumerate(jobs):
            sub = by_runs.setdefault(runs, directory / f"runs{runs}")
            sub.mkdir(exist_ok=True)
            name = f"r{index:03d}"
            (sub / f"{name}.routing").write_text(routing_text(method, trials, 7, edges, gates))
            if trials > 1 and runs > 1:
                single.append(index)
                (sub / f"{name}s.routing").write_text(
                    routing_text(method, trials, 7, edges, gates, threads=1))
        ours = {}
        for runs, sub in by_runs.items():
            ours.update(run_ours(bench_binary, sub, runs))
        peer_single = dict(zip(single, run_peer_single_thread(
            [[jobs[i][4], jobs[i][5], jobs[i][6], jobs[i][2], jobs[i][3], 7, jobs[i][7]] for i in single])))
        for index, (case, method, heuristic, trials, physical, edges, gates, runs) in enumerate(jobs):
            input_swaps = sum(1 for g in gates if g[0] == "SWAP")
            our_time, our_swaps = ours[f"r{index:03d}"]
            peer_time, peer_swaps = run_peer(physical, edges, gates, heuristic, trials, 7, runs)
            added = (our_swaps - input_swaps, peer_swaps - input_swaps)
            one_thread = None
            if index in peer_single:
                one_thread = (ours[f"r{index:03d}s"][0], peer_single[index][0])
                if (ours[f"r{index:03d}s"][1], peer_single[index][1]) != (our_swaps, peer_swaps):
                    raise RuntimeError(f"{case} {method}: one thread routed differently")
            rows.append((case, method, added, our_time, peer_time, one_thread))
            swap_ratio = added[0] / added[1] if added[1] else float("nan")
            note = f"SWAPs added {added[0]} / {added[1]} = {swap_ratio:.2f}"
            if one_thread:
                note += (f"; 1 thread {fmt_time(one_thread[0])} / {fmt_time(one_thread[1])}"
                         f" = {one_thread[0] / one_thread[1]:.2f}")
            table.add(f"routing: {method}", case, our_time, peer_time, float("nan"), note)
    print_routing_table(rows, fmt_time)


def print_routing_table(rows, fmt_time):
    print()
    print(f"{'routing case':<46} {'method':<12} {'SWAPs ours':>10} {'peer':>7} {'ratio':>6} "
          f"{'time ours':>11} {'peer':>11} {'ratio':>6} {'1 thread ours':>13} {'peer':>11} {'ratio':>6}")
    for case, method, (ours, peer), our_time, peer_time, one_thread in rows:
        swap_ratio = ours / peer if peer else float("nan")
        single = ""
        if one_thread:
            single = (f" {fmt_time(one_thread[0]):>13} {fmt_time(one_thread[1]):>11}"
                      f" {one_thread[0] / one_thread[1]:>6.2f}")
        print(f"{case:<46} {method:<12} {ours:>10} {peer:>7} {swap_ratio:>6.2f} "
              f"{fmt_time(our_time):>11} {fmt_time(peer_time):>11} {our_time / peer_time:>6.2f}{single}")
    print()


if __name__ == "__main__" and sys.argv[1:2] == ["--peer-single-thread"]:
    results = [run_peer(physical, edges, [(g[0], tuple(g[1]), tuple(g[2])) for g in gates], heuristic,
                        trials, seed, runs)
               for physical, edges, gates, heuristic, trials, seed, runs in json.loads(Path(sys.argv[2]).read_text())]
    print(json.dumps(results))
