"""The transpiler's graph work against qiskit's DAGCircuit, on the same random circuits
(20 qubits, random U3 and CNOT gates): the C++ benchmarks of src/Transpiler/Transpiler.bench.cpp
on circuit files, qiskit in this process.

- graph round trip: program -> graph with edges -> two-qubit blocks -> program, against
  circuit_to_dag, DAGCircuit.collect_2q_runs and dag_to_circuit; the blocks found are
  compared by count;
- OptimizationPass at level 2 (through the graph and back), against a PassManager of
  Collect2qBlocks and ConsolidateBlocks on the circuit.
"""

import json
import os
import subprocess
import tempfile
import time
from pathlib import Path

import workloads

QUBITS = 20


def _run_ours(bench_binary, directory, name, runs):
    """Best seconds of `runs` of each transpiler benchmark on NAME.circuit, with its counters."""
    report = directory / "transpiler.json"
    done = subprocess.run(
        [bench_binary, f"--benchmark_filter=^transpiler_(round_trip|optimization)/{name}/",
         "--benchmark_min_time=1x", f"--benchmark_repetitions={runs}",
         "--benchmark_min_warmup_time=0", f"--benchmark_out={report}",
         "--benchmark_out_format=json"],
        env={**os.environ, "ZEZIRA3_CIRCUIT_DIR": str(directory)},
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{bench_binary} failed on {name}:\n{done.stderr}")
    best = {}
    for row in json.loads(report.read_text())["benchmarks"]:
        if row.get("run_type") != "iteration":
            continue
        kind = row["name"].split("/")[0]
        seconds = row["real_time"] / 1e3
        if kind not in best or seconds < best[kind][0]:
            best[kind] = (seconds, row)
    return best


def _best(run, runs):
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return min(times), result


def transpiler_rows(table, bench_binary, gate_counts):
    from qiskit.converters import circuit_to_dag, dag_to_circuit
    from qiskit.transpiler import PassManager
    from qiskit.transpiler.passes import Collect2qBlocks, ConsolidateBlocks

    with tempfile.TemporaryDirectory(dir=os.environ.get("VEZ_BUILD_DIR")) as name:
        directory = Path(name)
        for count in gate_counts:
            runs = 5 if count <= 10 ** 5 else 2
            gates = workloads.random_gates(QUBITS, count)
            case = f"random_{count}"
            for old in directory.glob("*.circuit"):
                old.unlink()
            directory.joinpath(f"{case}.circuit").write_text(workloads.circuit_text(QUBITS, gates))
            ours = _run_ours(bench_binary, directory, case, runs)

            circuit = workloads.qiskit_circuit(QUBITS, gates)
            del gates

            def round_trip():
                dag = circuit_to_dag(circuit)
                runs_found = dag.collect_2q_runs()
                dag_to_circuit(dag)
                return len(runs_found)

            peer_time, peer_runs = _best(round_trip, runs)
            our_time, row = ours["transpiler_round_trip"]
            table.add("transpiler: graph round trip", f"{QUBITS} qubits, {count} gates", our_time,
                      peer_time, abs(row["blocks"] - peer_runs),
                      f"{our_time / count * 1e9:.0f} ns/gate ours; diff = blocks vs qiskit's runs")

            manager = PassManager([Collect2qBlocks(), ConsolidateBlocks()])
            peer_time, consolidated = _best(lambda: manager.run(circuit), runs)
            our_time, row = ours["transpiler_optimization"]
            table.add("transpiler: OptimizationPass level 2", f"{QUBITS} qubits, {count} gates",
                      our_time, peer_time, float("nan"),
                      f"gates after: ours {int(row['gates_after'])}, qiskit {len(consolidated.data)}; "
                      "qiskit: Collect2qBlocks + ConsolidateBlocks")
