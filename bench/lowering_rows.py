"""Gates on three or more qubits.

- The simulator's large-circuit path on circuits that need lowering (random layers with
  TOFFOLIs and multi-controlled rotations and X; a Grover search whose oracle and diffusion
  are multi-controlled X on the whole register), against qiskit-aer on the same gates. Our
  time is the whole evolve: transpile (lowering included) + fuse + run where the circuit
  takes the fused path, the decision + the gate-by-gate run where it does not, with the
  path's share in the note; aer's is its run of the circuit after qiskit's transpile for
  it (not timed).
- Two 18-qubit circuits whose large gates would make the fused program sweep the state
  far more often than gate by gate (1000 H, then 20 oracles on four qubits under four
  controls; a random circuit of 1500 gates with gates under controls and oracles),
  timed as they run (the path's decision included) against our gate-by-gate run of the
  same circuit and against aer.
- The quantum Shannon decomposition of Haar-random unitaries on 3 to 7 qubits against
  qiskit's qs_decomposition: times, and the two-qubit gate counts side by side.

Gates are (name, targets, angles, controls); controls are written to our circuit files as
a "C k c1 .. ck" prefix.
"""

import math
import os
import tempfile
from pathlib import Path

import numpy as np

import runner
import workloads


# --- circuits ------------------------------------------------------------------------

def layers_with_controls(qubits, layers, seed=17):
    """Random layers (a U3 on every qubit, CNOTs on a random pairing), each followed by two
    TOFFOLIs on random qubits in random order, an RZ under two controls, an RY under three
    and an X under three."""
    rng = np.random.default_rng(seed)
    gates = []

    def pick(count):
        return tuple(int(q) for q in rng.choice(qubits, count, replace=False))

    for _ in range(layers):
        for q in range(qubits):
            gates.append(("U3", (q,), tuple(float(x) for x in rng.uniform(-3.1, 3.1, 3)), ()))
        order = rng.permutation(qubits)
        gates += [("CNOT", (int(order[i]), int(order[i + 1])), (), ()) for i in range(0, qubits - 1, 2)]
        for _ in range(2):
            gates.append(("TOFFOLI", pick(3), (), ()))
        q = pick(3)
        gates.append(("RZ", (q[2],), (float(rng.uniform(-3.1, 3.1)),), q[:2]))
        q = pick(4)
        gates.append(("RY", (q[3],), (float(rng.uniform(-3.1, 3.1)),), q[:3]))
        q = pick(4)
        gates.append(("X", (q[3],), (), q[:3]))
    return gates


def grover(qubits, marked=0b1011):
    """Grover search for `marked` over all qubits, with enough iterations for over 1000
    gates: the oracle and the diffusion each turn a Z under n - 1 controls into H, X under
    n - 1 controls, H on the last qubit."""
    top = qubits - 1
    controls = tuple(range(top))
    flips = [q for q in range(qubits) if not (marked >> q) & 1]

    def reflection():
        return [("H", (top,), (), ()), ("X", (top,), (), controls), ("H", (top,), (), ())]

    iteration = ([("X", (q,), (), ()) for q in flips] + reflection() + [("X", (q,), (), ()) for q in flips]
                 + [("H", (q,), (), ()) for q in range(qubits)] + [("X", (q,), (), ()) for q in range(qubits)]
                 + reflection()
                 + [("X", (q,), (), ()) for q in range(qubits)] + [("H", (q,), (), ()) for q in range(qubits)])
    iterations = 1000 // len(iteration) + 1
    return [("H", (q,), (), ()) for q in range(qubits)] + iteration * iterations


def oracles_after_hadamards(qubits=18, seed=29):
    """1000 H on the qubits in turn, then 20 oracles on qubits 0 to 3 with Haar-random
    matrices, under qubits 4 to 7."""
    rng = np.random.default_rng(seed)
    gates = [("H", (i % qubits,), (), ()) for i in range(1000)]
    return gates + [workloads.oracle_gate((0, 1, 2, 3), workloads.haar_unitary(rng, 16), (4, 5, 6, 7))
                    for _ in range(20)]


def random_with_controls_and_oracles(qubits=18, count=1500, seed=31):
    """`count` gates on random qubits: eight in ten a U3, H, RZ, CNOT, CZ or CP; one in ten
    an X, RY, RZ, U3 or H under one to five controls; one in ten an oracle on two to four
    qubits (a Haar-random matrix) under up to three controls."""
    rng = np.random.default_rng(seed)
    gates = []

    def pick(k):
        return tuple(int(q) for q in rng.choice(qubits, k, replace=False))

    def angles(k):
        return tuple(float(x) for x in rng.uniform(-3.1, 3.1, k))

    for _ in range(count):
        draw = rng.integers(10)
        if draw < 8:
            a, b = pick(2)
            name = ("U3", "H", "RZ", "CNOT", "CZ", "CP")[rng.integers(6)]
            targets = (a,) if name in ("U3", "H", "RZ") else (a, b)
            gates.append((name, targets, angles({"U3": 3, "RZ": 1, "CP": 1}.get(name, 0)), ()))
        elif draw == 8:
            q = pick(2 + rng.integers(5))
            name = ("X", "RY", "RZ", "U3", "H")[rng.integers(5)]
            gates.append((name, q[:1], angles({"RY": 1, "RZ": 1, "U3": 3}.get(name, 0)), q[1:]))
        else:
            targets, controls = 2 + rng.integers(3), rng.integers(4)
            q = pick(targets + controls)
            gates.append(workloads.oracle_gate(sorted(q[:targets]), workloads.haar_unitary(rng, 2 ** targets),
                                               q[targets:]))
    return gates


def random_cnots(qubits=20, count=1100, seed=37):
    """`count` CNOTs on random pairs: fused, a third as many blocks of up to four qubits."""
    rng = np.random.default_rng(seed)
    return [("CNOT", tuple(int(q) for q in rng.choice(qubits, 2, replace=False)), (), ()) for _ in range(count)]


def rotations_under_two_controls(qubits=20, count=1100, seed=41):
    """`count` RY of random angles on random qubits, each under two other random qubits."""
    rng = np.random.default_rng(seed)
    gates = []
    for _ in range(count):
        q = tuple(int(x) for x in rng.choice(qubits, 3, replace=False))
        gates.append(("RY", q[:1], (float(rng.uniform(-3.1, 3.1)),), q[1:]))
    return gates


# --- rows ----------------------------------------------------------------------------

# Grover's X under n - 1 controls would become O(n^2) one- and two-qubit gates on the
# fused path, so our simulator runs the search gate by gate (see the notes of
# bench/README.md); the transpile alone, timed for the note, costs about a second.
GROVER_MAX_QUBITS = 22


def _transpile_time(bench_binary, directory, name, runs):
    """Best seconds of Transpiler::transpile alone on NAME.circuit (lowering_transpile/NAME)
    and the gate count it leaves."""
    rows = runner.run_benchmarks(bench_binary, f"^lowering_transpile/{name}/", directory, runs)
    return min(row["seconds"] for row in rows), int(rows[0]["gates_after"])


def simulator_rows(table, bench_binary, qubit_counts, fmt_time, max_difference):
    """Each circuit runs in our C++ benchmark process, then at once on aer, so that both
    meet the same load."""
    from qiskit_aer import AerSimulator

    simulator = AerSimulator(method="statevector")
    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as name:
        directory = Path(name)
        for n in qubit_counts:
            layers = 1000 // (n + n // 2 + 5) + 1
            circuits = [("layers with Toffoli and mc gates", layers_with_controls(n, layers))]
            if n <= GROVER_MAX_QUBITS:
                circuits.append(("Grover, X under n-1 controls", grover(n)))
            for kind, gates in circuits:
                runs = 3 if n <= 22 else 2
                case = f"{n} qubits, {len(gates)} gates"
                name = f"lowering_{n}"
                ours = runner.run_simulator(bench_binary, directory, name, n, gates, runs)
                transpile_time, transpiled = _transpile_time(bench_binary, directory, name, runs)
                peer_time, peer_samples = runner.run_aer(simulator, workloads.qiskit_circuit(n, gates), n, runs)
                if ours.fused:
                    note = (f"ours fused: transpile {fmt_time(transpile_time)} ({transpiled} gates after), "
                            f"transpile + fuse {fmt_time(ours.path_seconds)}, of the total")
                else:
                    note = (f"ours gate by gate ({ours.sweeps} sweeps; fused: {ours.fused_sweeps}), "
                            f"decided in {fmt_time(ours.path_seconds)}; transpile alone "
                            f"{fmt_time(transpile_time)} ({transpiled} gates after)")
                table.add(f"lowering: {kind}", case, ours.seconds, peer_time,
                          max_difference(ours.samples, peer_samples), f"{note}; aer fuses")


def fixture_rows(table, bench_binary, fmt_time, max_difference):
    """Each circuit as it runs (circuit_file/NAME: the path's decision, then the run),
    against our gate-by-gate run of it (gate_by_gate/NAME: the path turned off) and
    against aer, back to back."""
    from qiskit_aer import AerSimulator

    simulator = AerSimulator(method="statevector")
    # The last two fuse into fewer blocks than gates, but blocks that cost more than the
    # cheap gates they replace while the state sits in the caches (src/Core/QuantumMachine/
    # RunCost.h).
    fixtures = [("1000 H, then 20 oracles on 4 under 4 controls", "oracles_after_h", 18,
                 oracles_after_hadamards(18)),
                ("random, with controlled gates and oracles", "controls_and_oracles", 18,
                 random_with_controls_and_oracles(18)),
                ("random CNOTs", "random_cnots", 20, random_cnots(20)),
                ("RY under two controls", "ry_under_two", 20, rotations_under_two_controls(20))]
    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as name:
        directory = Path(name)
        for kind, file_name, n, gates in fixtures:
            runs = 3
            case = f"{n} qubits, {len(gates)} gates"
            ours = runner.run_simulator(bench_binary, directory, file_name, n, gates, runs)
            rows = runner.run_benchmarks(bench_binary, f"^gate_by_gate/{file_name}/", directory, runs)
            gate_by_gate = min(row["seconds"] for row in rows)
            gate_by_gate_samples = np.fromfile(directory / f"{file_name}.gate_by_gate.samples", dtype=np.complex128)
            peer_time, peer_samples = runner.run_aer(simulator, workloads.qiskit_circuit(n, gates), n, runs)
            way = "fused" if ours.fused else "gate by gate"
            note = (f"ours {way} ({ours.sweeps} sweeps; fused: {ours.fused_sweeps}), decided"
                    f"{' and transpiled' if ours.fused else ''} in {fmt_time(ours.path_seconds)}")
            table.add(f"lowering: {kind}, peer ours gate by gate", case, ours.seconds, gate_by_gate,
                      max_difference(ours.samples, gate_by_gate_samples), note)
            table.add(f"lowering: {kind}", case, ours.seconds, peer_time,
                      max_difference(ours.samples, peer_samples), f"{note}; aer fuses")


def shannon_rows(table, bench_binary, qubit_counts):
    """Ours in the C++ benchmark binary (shannon/NAME), qiskit's qs_decomposition here, on
    the same Haar-random unitaries. The counts are two-qubit gates: ours CZ (two-qubit
    blocks) and CNOT (uniformly controlled rotations), qiskit's CX after transpiling its
    circuit to u and cx."""
    from qiskit import transpile
    from qiskit.synthesis import qs_decomposition

    rng = np.random.default_rng(23)
    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as name:
        directory = Path(name)
        for n in qubit_counts:
            unitary = workloads.haar_unitary(rng, 2 ** n)
            case = f"haar_{n}"
            runner.write_only(directory, f"{case}.unitary", unitary.astype(np.complex128).tobytes())
            runs = 5 if n <= 6 else 3
            rows = runner.run_benchmarks(bench_binary, f"^shannon/{case}/", directory, runs)
            our_time = min(row["seconds"] for row in rows)
            cz, cnot = int(rows[0]["cz"]), int(rows[0]["cnot"])

            peer_time, peer = runner.best_of(lambda: qs_decomposition(unitary), runs)
            cx = transpile(peer, basis_gates=["u", "cx"], optimization_level=0).count_ops().get("cx", 0)
            formula = 9 * 4 ** n // 16 - 3 * 2 ** n // 2
            table.add("shannon decomposition", f"{n} qubits", our_time, peer_time, math.nan,
                      f"two-qubit gates: ours {cz} CZ + {cnot} CNOT = {cz + cnot} "
                      f"(formula {formula}); qiskit {cx} CX")


def lowering_rows(table, bench_binary, quick, fmt_time, max_difference, with_aer):
    shannon_rows(table, bench_binary, [3, 4, 5] if quick else [3, 4, 5, 6, 7])
    if with_aer:
        simulator_rows(table, bench_binary, [20] if quick else [20, 22, 24, 26], fmt_time, max_difference)
        fixture_rows(table, bench_binary, fmt_time, max_difference)
    else:
        print("(lowering on the simulator: skipped, qiskit-aer is not available)")
