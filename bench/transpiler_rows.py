"""The transpiler's graph work against qiskit's DAGCircuit, on the same random circuits
(20 qubits, random U3 and CNOT gates): the C++ benchmarks of src/Transpiler/Transpiler.bench.cpp
on circuit files, qiskit in this process.

- graph round trip: program -> graph with edges -> two-qubit blocks -> program, against
  circuit_to_dag, DAGCircuit.collect_2q_runs and dag_to_circuit; the blocks found are
  compared by count;
- OptimizationPass at level 2 (through the graph and back), against a PassManager of
  Collect2qBlocks and ConsolidateBlocks on the circuit.
"""

import os
import tempfile
from pathlib import Path

import runner
import workloads

QUBITS = 20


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
            runner.write_only(directory, f"{case}.circuit", workloads.circuit_text(QUBITS, gates))
            ours = runner.best_runs(
                runner.run_benchmarks(bench_binary, f"^transpiler_(round_trip|optimization)/{case}/",
                                      directory, runs),
                lambda row: row["name"].split("/")[0])

            circuit = workloads.qiskit_circuit(QUBITS, gates)
            del gates

            def round_trip():
                dag = circuit_to_dag(circuit)
                runs_found = dag.collect_2q_runs()
                dag_to_circuit(dag)
                return len(runs_found)

            peer_time, peer_runs = runner.best_of(round_trip, runs)
            row = ours["transpiler_round_trip"]
            our_time = row["seconds"]
            table.add("transpiler: graph round trip", f"{QUBITS} qubits, {count} gates", our_time,
                      peer_time, abs(row["blocks"] - peer_runs),
                      f"{our_time / count * 1e9:.0f} ns/gate ours; diff = blocks vs qiskit's runs")

            manager = PassManager([Collect2qBlocks(), ConsolidateBlocks()])
            peer_time, consolidated = runner.best_of(lambda: manager.run(circuit), runs)
            row = ours["transpiler_optimization"]
            our_time = row["seconds"]
            table.add("transpiler: OptimizationPass level 2", f"{QUBITS} qubits, {count} gates",
                      our_time, peer_time, float("nan"),
                      f"gates after: ours {int(row['gates_after'])}, qiskit {len(consolidated.data)}; "
                      "qiskit: Collect2qBlocks + ConsolidateBlocks")
