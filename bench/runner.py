"""Timing both sides of a row: ours through the C++ benchmark binary (zezira3_bench) on
files written to a folder, a peer in this process.

The binary registers one benchmark per file it finds in the folder an environment
variable names (ZEZIRA3_CIRCUIT_DIR for circuit files and unitaries,
ZEZIRA3_SYNTHESIS_DIR for the synthesis sets, ZEZIRA3_ROUTING_DIR for routing files), so a row module writes its files, runs
the benchmarks its filter selects and reads their single runs from the JSON report.
"""

import json
import os
import subprocess
import time

import numpy as np

import workloads

_SECONDS = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}


class BenchmarkFailed(RuntimeError):
    """The binary exited with an error or a benchmark reported one; `reason` is the last
    line of its error stream or the benchmark's message."""

    def __init__(self, message, reason):
        super().__init__(message)
        self.reason = reason


def write_only(directory, file_name, content):
    """Writes `content` (text, or bytes) to directory/file_name after removing every
    other file of its suffix, which the binary would otherwise run again."""
    path = directory / file_name
    for old in directory.glob(f"*{path.suffix}"):
        old.unlink()
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content)


def run_benchmarks(bench_binary, pattern, directory, runs, folder_variable="ZEZIRA3_CIRCUIT_DIR",
                   one_iteration=True):
    """The single runs (report rows of run_type "iteration") of the benchmarks whose names
    match `pattern`, each repeated `runs` times without warm-up on the files of
    `directory` (a Path); every row gains "seconds", its real time. With `one_iteration`
    a repetition is one iteration, else the binary picks the count. Raises
    BenchmarkFailed."""
    report = directory / "report.json"
    command = [bench_binary, f"--benchmark_filter={pattern}"]
    if one_iteration:
        command.append("--benchmark_min_time=1x")
    command += [f"--benchmark_repetitions={runs}", "--benchmark_min_warmup_time=0",
                f"--benchmark_out={report}", "--benchmark_out_format=json"]
    done = subprocess.run(command, env={**os.environ, folder_variable: str(directory)},
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines()
        raise BenchmarkFailed(f"{bench_binary} failed on {pattern}:\n{done.stderr}",
                              lines[-1] if lines else "failed")
    rows = json.loads(report.read_text())["benchmarks"]
    errors = [row["error_message"] for row in rows if row.get("error_occurred")]
    if errors:
        raise BenchmarkFailed(f"{bench_binary} failed on {pattern}: {errors[0]}", errors[0])
    rows = [row for row in rows if row.get("run_type") == "iteration"]
    for row in rows:
        row["seconds"] = row["real_time"] * _SECONDS[row["time_unit"]]
    return rows


def best_runs(rows, key):
    """The fastest of `rows` (from run_benchmarks) for each value of key(row)."""
    best = {}
    for row in rows:
        name = key(row)
        if name not in best or row["seconds"] < best[name]["seconds"]:
            best[name] = row
    return best


def timed(run):
    """(seconds, result) of one call."""
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def best_of(run, runs):
    """(the best seconds of `runs` calls of `run`, what the last call returned)."""
    times, result = [], None
    for _ in range(runs):
        seconds, result = timed(run)
        times.append(seconds)
    return min(times), result


class SimulatorRun:
    """Our simulator on one circuit: `seconds` (the best run), `samples` (the sampled
    amplitudes), `fused` (whether it took the fused path), `path_seconds` (the best time of
    the path's decision, with the transpile and fusion when taken), `sweeps` (of the
    gate-by-gate run) and `fused_sweeps` (of the fused program, taken or not)."""

    def __init__(self, seconds, samples, path_rows):
        self.seconds = seconds
        self.samples = samples
        self.path_seconds = min(row["seconds"] for row in path_rows)
        self.fused = bool(path_rows[0]["fused"])
        self.sweeps = int(path_rows[0]["sweeps"])
        self.fused_sweeps = int(path_rows[0]["fused_sweeps"])


def run_simulator(bench_binary, directory, name, n, gates, runs, nested=0):
    """Our simulator on one circuit, `runs` times: a SimulatorRun. With `nested`, the
    gates wrapped that many levels deep (workloads.circuit_text)."""
    write_only(directory, f"{name}.circuit", workloads.circuit_text(n, gates, nested))
    rows = {"circuit_file": [], "fusion_path": []}
    for row in run_benchmarks(bench_binary, f"^(circuit_file|fusion_path)/{name}/", directory, runs):
        rows[row["name"].split("/")[0]].append(row)
    samples = np.fromfile(directory / f"{name}.samples", dtype=np.complex128)
    return SimulatorRun(min(row["seconds"] for row in rows["circuit_file"]), samples, rows["fusion_path"])


def run_aer(simulator, circuit, n, runs):
    """aer's best time of `runs` of `circuit` (transpiled for it first, not timed) and its
    state at workloads.sample_indices(n), taken from the first run. The circuit is given
    a save_statevector at its end."""
    from qiskit import transpile

    circuit.save_statevector()
    circuit = transpile(circuit, simulator, optimization_level=0)
    times = []
    for run in range(runs):
        start = time.perf_counter()
        result = simulator.run(circuit).result()
        times.append(time.perf_counter() - start)
        if run == 0:
            samples = np.asarray(result.get_statevector())[workloads.sample_indices(n)]
        del result
    return min(times), samples
