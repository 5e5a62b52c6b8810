"""vezoreri3.stateops against qiskit (quantum_info) and qiskit-aer on the same work.

Prints one table: our time, the peer's time, ours / peer's, and the largest difference
between the two results (channels compared by their superoperators, states and unitaries
element by element, simulator states at 4096 sampled amplitudes). Times are the best of
several runs (one run for the largest circuits). A peer that is not installed is named
and its rows are skipped.

Usage: compare.py [--simulator PATH_TO_zezira3_bench] [--only WORD] [--quick]
"""

import argparse
import os
import sys
import tempfile
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import busy_rows  # noqa: E402
import routing_rows  # noqa: E402
import synthesis_rows  # noqa: E402
import large_sizes  # noqa: E402
import workloads  # noqa: E402
import qsim_peer  # noqa: E402
import runner  # noqa: E402
from transpiler_rows import transpiler_rows  # noqa: E402
from translation_rows import translation_rows  # noqa: E402
from lowering_rows import lowering_rows  # noqa: E402
from nesting_rows import nesting_rows  # noqa: E402
from vezoreri3 import stateops as ours  # noqa: E402

try:
    import qiskit
    from qiskit import quantum_info as qi
except ImportError:
    qiskit = qi = None
try:
    import qiskit_aer
except ImportError:
    qiskit_aer = None


def best_time(run, first=None, budget=0.5, most=20, enough=10.0):
    """The best of several runs: at least three, more while they fit in `budget` seconds,
    and no more once `enough` seconds have gone (a single run when it takes that long).
    `first` is the time of a run already made."""
    times = [first] if first is not None else []
    while len(times) < most and sum(times) < enough and (len(times) < 3 or sum(times) < budget):
        times.append(runner.timed(run)[0])
    return min(times)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, group, case, our_time, peer_time, difference, note=""):
        self.rows.append((group, case, our_time, peer_time, difference, note))
        print(self.format_row(self.rows[-1]), flush=True)

    @staticmethod
    def header():
        return (f"{'work':<34} {'case':<22} {'ours':>11} {'peer':>11} {'ratio':>7} "
                f"{'max diff':>9}  note")

    def markdown(self):
        lines = ["| work | case | ours | peer | ours / peer | max diff | note |",
                 "|---|---|--:|--:|--:|--:|---|"]
        for group, case, our_time, peer_time, difference, note in self.rows:
            lines.append(f"| {group} | {case} | {fmt_time(our_time)} | {fmt_time(peer_time)} | "
                         f"{our_time / peer_time:.2f} | {difference:.1e} | {note} |")
        return "\n".join(lines) + "\n"

    @staticmethod
    def format_row(row):
        group, case, our_time, peer_time, difference, note = row
        ratio = our_time / peer_time if peer_time else float("nan")
        return (f"{group:<34} {case:<22} {fmt_time(our_time):>11} {fmt_time(peer_time):>11} "
                f"{ratio:>7.2f} {difference:>9.1e}  {note}").rstrip()


def fmt_time(seconds):
    if seconds is None:
        return "-"
    if seconds < 1e-3:
        return f"{seconds * 1e6:.1f} us"
    if seconds < 1:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds:.2f} s"


def machine():
    """nproc, the CPU model and the memory, for the write-up."""
    model = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").open()
                  if line.startswith("model name")), "unknown CPU")
    memory = next((int(line.split()[1]) for line in Path("/proc/meminfo").open()
                   if line.startswith("MemTotal")), 0)
    return f"{os.cpu_count()} logical CPUs ({model}), {memory / 2 ** 20:.1f} GiB of memory"


def max_difference(a, b):
    a, b = np.asarray(a), np.asarray(b)
    if a.dtype == bool or b.dtype == bool:
        a, b = a.astype(float), b.astype(float)
    if a.shape != b.shape:
        return float("inf")
    return float(np.max(np.abs(a - b))) if a.size else 0.0


def compare(table, group, case, ours_run, peer_run, ours_value, peer_value, note=""):
    """Times both runs and compares what `ours_value` / `peer_value` make of their results."""
    our_first, our_result = runner.timed(ours_run)
    peer_first, peer_result = runner.timed(peer_run)
    difference = max_difference(ours_value(our_result), peer_value(peer_result))
    del our_result, peer_result
    table.add(group, case, best_time(ours_run, our_first), best_time(peer_run, peer_first),
              difference, note)


# --- channels ------------------------------------------------------------------------

CONVERSIONS = ["Kraus", "Choi", "SuperOp", "Chi", "PTM", "Kraus"]


def channel_rows(table, qubit_counts):
    rng = np.random.default_rng(1)
    for n in qubit_counts:
        kraus = workloads.random_kraus(rng, n)
        ours_channel = ours.Kraus(kraus)
        peer_channel = qi.Kraus(kraus)
        for source, target in zip(CONVERSIONS, CONVERSIONS[1:]):
            ours_class, peer_class = getattr(ours, target), getattr(qi, target)
            ours_source, peer_source = ours_channel, peer_channel
            compare(table, f"{source} -> {target}", f"{n} qubit{'s' * (n > 1)}",
                    lambda: ours_class(ours_source), lambda: peer_class(peer_source),
                    lambda c: ours.SuperOp(c).ndarray(), lambda c: qi.SuperOp(c).data)
            ours_channel, peer_channel = ours_class(ours_source), peer_class(peer_source)

        rho = workloads.random_density_matrix(rng, n)
        ours_state, peer_state = ours.DensityMatrix(rho), qi.DensityMatrix(rho)
        kraus_ours, kraus_peer = ours.Kraus(kraus), qi.Kraus(kraus)
        for name in CONVERSIONS[:5]:
            ours_form = kraus_ours if name == "Kraus" else getattr(ours, name)(kraus_ours)
            peer_form = kraus_peer if name == "Kraus" else getattr(qi, name)(kraus_peer)
            compare(table, f"{name}.evolve(DensityMatrix)", f"{n} qubit{'s' * (n > 1)}",
                    lambda: ours_form.evolve(ours_state), lambda: peer_state.evolve(peer_form),
                    lambda s: s.ndarray(), lambda s: s.data)


# --- fidelities ----------------------------------------------------------------------

def fidelity_rows(table, qubit_counts):
    rng = np.random.default_rng(2)
    for n in qubit_counts:
        rho, sigma = workloads.random_density_matrix(rng, n), workloads.random_density_matrix(rng, n)
        compare(table, "state_fidelity(mixed, mixed)", f"{n} qubits",
                lambda: ours.state_fidelity(rho, sigma), lambda: qi.state_fidelity(rho, sigma),
                lambda f: f, lambda f: f, "arrays in, validated")
    p = workloads.random_distribution(rng, 16)
    q = workloads.random_distribution(rng, 16)
    compare(table, "hellinger_fidelity", "2^16 outcomes",
            lambda: ours.hellinger_fidelity(p, q), lambda: qi.hellinger_fidelity(p, q),
            lambda f: f, lambda f: f, "dicts of bit strings")


# --- unitaries and circuit evolution ------------------------------------------------

def unitary_rows(table, qubit_counts, evolve_counts):
    for n in qubit_counts:
        gates = workloads.random_gates(n, 20 * n)
        circuit, peer_circuit = workloads.our_circuit(gates), workloads.qiskit_circuit(n, gates)
        compare(table, "Unitary(circuit)", f"{n} qubits, {20 * n} gates",
                lambda: ours.Unitary(circuit), lambda: qi.Operator(peer_circuit),
                lambda u: u.ndarray(), lambda u: u.data)
    rng = np.random.default_rng(3)
    for n in evolve_counts:
        gates = workloads.random_gates(n, 20 * n)
        circuit, peer_circuit = workloads.our_circuit(gates), workloads.qiskit_circuit(n, gates)
        psi = rng.normal(size=2 ** n) + 1j * rng.normal(size=2 ** n)
        psi /= np.linalg.norm(psi)
        ours_vector, peer_vector = ours.StateVector(psi), qi.Statevector(psi)
        compare(table, "StateVector.evolve(circuit)", f"{n} qubits, {20 * n} gates",
                lambda: ours_vector.evolve(circuit), lambda: peer_vector.evolve(peer_circuit),
                lambda s: s.ndarray(), lambda s: s.data)
        rho = workloads.random_density_matrix(rng, n)
        ours_rho, peer_rho = ours.DensityMatrix(rho), qi.DensityMatrix(rho)
        compare(table, "DensityMatrix.evolve(circuit)", f"{n} qubits, {20 * n} gates",
                lambda: ours_rho.evolve(circuit), lambda: peer_rho.evolve(peer_circuit),
                lambda s: s.ndarray(), lambda s: s.data)


# --- the simulator alone -------------------------------------------------------------

def simulator_circuits(qubit_counts):
    """(name, qubits, gates): QFT and random layers; the layers are enough for over 1000
    gates, so our simulator takes its fused path on them."""
    circuits = []
    for n in qubit_counts:
        circuits.append((f"qft_{n}", n, workloads.qft(n)))
    for n in qubit_counts:
        layers = 1000 // (n + n // 2) + 1
        circuits.append((f"random_layers_{n}", n, workloads.random_layers(n, layers)))
    return circuits


def simulator_rows(table, bench_binary, qubit_counts):
    """Each circuit runs in our C++ benchmark process, then at once on aer and on qsim, so
    that all meet the same load on the machine; the best of a few runs each (two at 26
    qubits). For fused circuits the note gives our transpile-and-fuse share."""
    from qiskit_aer import AerSimulator

    simulator = AerSimulator(method="statevector")
    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as directory:
        for name, n, gates in simulator_circuits(qubit_counts):
            runs = 5 if n <= 22 else 3 if n <= 24 else 2
            ours = runner.run_simulator(bench_binary, Path(directory), name, n, gates, runs)
            ours_time, ours_samples = ours.seconds, ours.samples
            peer_time, peer_samples = runner.run_aer(simulator, workloads.qiskit_circuit(n, gates), n, runs)

            kind = "QFT" if name.startswith("qft") else "random layers"
            case = f"{n} qubits, {len(gates)} gates"
            fused = (f"ours fused (transpile + fuse {fmt_time(ours.path_seconds)})" if ours.fused
                     else "ours gate by gate, each run of CPs in one pass")
            table.add(f"simulator: {kind}", case, ours_time, peer_time,
                      max_difference(ours_samples, peer_samples), f"{fused}; aer fuses")

            if qsim_peer.qsimcirq is not None:
                best, fusion, times, qsim_samples = qsim_peer.qsim_best(
                    n, gates, runs, workloads.sample_indices(n))
                others = ", ".join(f"fusion {f}: {fmt_time(t)}" for f, t in sorted(times.items()))
                table.add(f"simulator: {kind} vs qsim", case, ours_time, best,
                          max_difference(ours_samples, qsim_samples),
                          f"qsim single precision, best of {others}")


# --- main ----------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--simulator", help="the C++ benchmark binary (zezira3_bench)")
    parser.add_argument("--only", help="run only the groups whose name holds this word")
    parser.add_argument("--quick", action="store_true", help="smaller sizes, for a trial run")
    parser.add_argument("--markdown", help="also write the table as Markdown to this file")
    args = parser.parse_args()

    title = (f"vezoreri3 against qiskit {getattr(qiskit, '__version__', '(not installed)')}, "
             f"qiskit-aer {getattr(qiskit_aer, '__version__', '(not installed)')}; {machine()}")
    print(title)
    start_load = os.getloadavg()[0]
    table = Table()
    print(table.header())
    # The simulator first: its parallel loops suffer most from other load on the machine.
    groups = [
        ("simulator", qiskit_aer and args.simulator,
         lambda: simulator_rows(table, args.simulator, [20] if args.quick else [20, 22, 24, 26])),
        # Starts its own busy loops, one per processor, and ends them before the next group.
        ("busy machine", qiskit_aer,
         lambda: busy_rows.busy_rows(table, ours, args.quick, max_difference)),
        # The same, for the large decompositions (LAPACK) of both sides.
        ("busy machine: decompositions", qi,
         lambda: busy_rows.decomposition_rows(table, ours, qi, args.quick, max_difference)),
        ("transpiler", qi and args.simulator,
         lambda: transpiler_rows(table, args.simulator,
                                 [10 ** 4] if args.quick else [10 ** 4, 10 ** 5, 10 ** 6])),
        ("translation", qi and args.simulator,
         lambda: translation_rows(table, args.simulator, quick=args.quick)),
        ("lowering", qi and args.simulator,
         lambda: lowering_rows(table, args.simulator, args.quick, fmt_time, max_difference,
                               qiskit_aer is not None)),
        ("nesting", args.simulator,
         lambda: nesting_rows(table, args.simulator, fmt_time, max_difference, qiskit_aer is not None)),
        ("channels", qi, lambda: channel_rows(table, [1, 2] if args.quick else [1, 2, 3, 4])),
        ("fidelity", qi, lambda: fidelity_rows(table, [4, 6] if args.quick else [4, 5, 6, 7, 8])),
        ("unitary", qi, lambda: unitary_rows(table, [6, 8] if args.quick else [6, 8, 10, 12],
                                             [4, 6] if args.quick else [4, 6, 8, 10])),
        ("routing", qiskit and args.simulator,
         lambda: routing_rows.routing_rows(table, args.simulator, fmt_time, quick=args.quick)),
        ("synthesis", qi and args.simulator,
         lambda: synthesis_rows.synthesis_rows(table, args.simulator, args.quick)),
        # Long: only with --only large.
        ("large sizes", qi,
         lambda: large_sizes.rows(table, compare, ours, qi, args.quick)),
    ]
    for name, available, run in groups:
        if args.only and args.only not in name:
            continue
        if name == "large sizes" and not args.only:
            continue
        if not available:
            print(f"({name}: skipped, {'qiskit-aer' if name in ('simulator', 'busy machine') else 'qiskit'} "
                  f"or the C++ benchmark binary is not available)")
            continue
        run()

    losing = [row for row in table.rows if row[2] > row[3]]
    load = f"load average {start_load:.2f} at the start, {os.getloadavg()[0]:.2f} at the end"
    print(f"{len(table.rows)} rows, {len(losing)} where ours is slower; {load}")
    if args.markdown:
        Path(args.markdown).write_text(f"{title}; {load}.\n\n{table.markdown()}")


if __name__ == "__main__":
    main()
