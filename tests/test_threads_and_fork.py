"""No thread that a call starts outlives it. After each kind of large call the process has
its threads of before, and a child forked then (which has only the forking thread)
completes the same call with the same result. Each case runs in a process of its own, so
that no thread pool left by another test (NumPy's OpenBLAS keeps one) is inherited."""

import os
import subprocess
import sys
import textwrap

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))

# Seconds a forked child may take for a call of well under one: a hang is never mistaken
# for slowness.
FORK_GUARD = 120

# Each case: the inputs (made without NumPy products, whose OpenBLAS threads a forked
# child would wait for in NumPy's own next product) and the call. A child's result has
# the parent's bits, but where LAPACK decomposes on more than one thread: its threads
# follow the processors free at the call, and its sums then part in the last bits.
CASES = {
    # The amplitudes' copy to NumPy.
    "state of 2^20 amplitudes": (
        "circuit = circuit_of(core.H(0))",
        "StateVector(20).evolve(circuit).ndarray()",
    ),
    # The columns' workers and the matrix's transposing copy.
    "Unitary of 9 qubits": (
        "circuit = circuit_of(*(core.H(q) for q in range(9)), core.CNOT(0, 8), core.RZ(4, 0.3))",
        "Unitary(circuit).ndarray()",
    ),
    # Products and reshuffles of a 4-qubit channel.
    "SuperOp of 4 qubits": (
        "",
        "SuperOp(Kraus([np.eye(16)])).ndarray()",
    ),
    # A density matrix's validation (the factorisation on the crew), LAPACK's singular
    # values large enough for OpenBLAS's threads (on the processors free), the fidelity
    # of a vector and a matrix.
    "LAPACK and BLAS, within rounding": (
        """
        vectors = random_complex(rng, (4, 512))
        weights = [0.4, 0.3, 0.2, 0.1]
        rho = sum(w * np.outer(v, v.conj()) / (np.abs(v) ** 2).sum() for w, v in zip(weights, vectors))
        psi = vectors[0] / np.sqrt((np.abs(vectors[0]) ** 2).sum())
        a = random_complex(rng, (512, 320))
        """,
        "[DensityMatrix(rho).is_valid(), Matrix(a).L2(), state_fidelity(psi, rho)]",
    ),
    # A state normalised from an array, then a circuit of 18 qubits and over 1000 gates
    # with gates under several controls: the transpiler and the fused program run.
    "large circuit": (
        """
        psi = random_complex(rng, 2 ** 18)
        gates = []
        for layer in range(60):
            gates += [core.U3(q, *(float(x) for x in rng.uniform(-3, 3, 3))) for q in range(18)]
            gates += [core.CNOT(q, (q + 1 + 2 * (layer % 8)) % 18) for q in range(0, 18, 2)]
            if layer % 20 == 0:
                gates.append(core.RY(layer % 18, 0.7).control([(layer + 5) % 18, (layer + 9) % 18]))
        circuit = circuit_of(*gates)
        """,
        "StateVector(psi).evolve(circuit).ndarray()",
    ),
}

SCRIPT = """
import multiprocessing, os, sys, time
import numpy as np
sys.path.insert(0, {tests!r})
import vezoreri3.core as core
from circuits import circuit_of
from random_states import random_complex
from vezoreri3.stateops import DensityMatrix, Kraus, Matrix, StateVector, SuperOp, Unitary, state_fidelity

rng = np.random.default_rng(26)
{setup}

def call(_=None):
    return np.asarray({call})

def same(a, b):
    return np.allclose(a, b, rtol=1e-12, atol=0) if {rounding} else np.array_equal(a, b)

def threads():
    return len(os.listdir("/proc/self/task"))

before = threads()
parent = call()
# A thread told to end may still be on its way out.
deadline = time.monotonic() + 10
while threads() > before and time.monotonic() < deadline:
    time.sleep(0.001)
print("threads", before, threads())
with multiprocessing.get_context("fork").Pool(2) as pool:
    children = pool.map_async(call, range(2)).get(timeout={guard})
print("children", all(same(child, parent) for child in children))
"""


def run_python(script, **environment):
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=3 * FORK_GUARD, env={**os.environ, **environment})
    assert result.returncode == 0, result.stderr
    return result.stdout.split("\n")


@pytest.mark.parametrize("case", CASES)
def test_calls_leave_no_thread_and_a_forked_child_completes_them(case):
    setup, call = CASES[case]
    lines = run_python(SCRIPT.format(tests=TESTS, setup=textwrap.dedent(setup), call=call,
                                     guard=FORK_GUARD, rounding="rounding" in case))
    _, before, after = lines[0].split()
    assert after == before
    assert lines[1] == "children True"


NORMALISED = """
import hashlib, sys
import numpy as np
sys.path.insert(0, {tests!r})
from random_states import random_complex
from vezoreri3.stateops import StateVector

def digest(data):
    return hashlib.sha256(StateVector(data).ndarray().tobytes()).hexdigest()

psi = 1e-3 * random_complex(np.random.default_rng(7), 2 ** 18)
# Scaled by powers of two (exactly) until the squares underflow (2^-980) or overflow
# (2^1000), or the norm itself overflows (2^1030): the same state.
for exponent in (0, -980, 1000, 1030, 0):
    print(digest(np.ldexp(psi.real, exponent) + 1j * np.ldexp(psi.imag, exponent)))
# 2^20 equal amplitudes, 2^-10 each once normalised, whose squares overflow and whose
# norm does too (2^1030).
huge = StateVector(np.full(2 ** 20, 1e300)).ndarray()
print(digest(np.full(2 ** 20, 1e300)), np.allclose(huge, 2.0 ** -10, rtol=1e-12, atol=0))
print(np.array_equal(StateVector(np.full(2 ** 20, 2.0 ** 1020)).ndarray(), np.full(2 ** 20, 2.0 ** -10)))
"""


def test_a_state_from_an_array_normalises_to_the_same_bits_on_any_thread_count():
    # Its norm is summed in chunks fixed by the length alone, added in order; where the
    # squares leave the doubles' range, scaled by a power of two chosen from the largest
    # amplitude.
    outputs = [[line for line in run_python(NORMALISED.format(tests=TESTS), OMP_NUM_THREADS=threads) if line]
               for threads in ("1", "2", "3", "8")]
    lines = outputs[0]
    assert len(lines) == 7 and len(set(lines[:5])) == 1
    assert lines[5].endswith(" True") and lines[6] == "True"
    assert all(other == lines for other in outputs)


# Under a thread-count limit (RLIMIT_NPROC: all the threads of the process's real user,
# root's not counted) that leaves no room, an OpenMP team of OpenBLAS could not start its
# threads, and the runtime ended the process ("libgomp: Thread creation failed"). Such
# calls now run on the calling thread alone (or take another route, where a program set
# OpenBLAS's count); the library's own threads that cannot start leave their share to
# the others. The inputs are made before the limit, as root drops to an unprivileged user
# (whom the limit binds) only then. Teams follow the processors free, so on a busy machine
# only the case with a count set forms one for certain.
NPROC_SCRIPT = """
import os, resource, sys
sys.path.insert(0, {tests!r})
import vezoreri3.core as core
import vezoreri3.stateops as so
from capped_calls import fingerprint, hadamard_circuit
from test_threads_and_fork import NPROC_INPUTS, user_threads

# Made without BLAS products: NumPy's OpenBLAS would keep a team's threads, which the
# library's calls would then find started.
inputs = {{name: make() for name, make in NPROC_INPUTS.items()}}
calls = {{
    "L2 400": lambda: so.Matrix(inputs["L2 400"]).L2().real,
    "L2 600": lambda: so.Matrix(inputs["L2 600"]).L2().real,
    "L2 1024": lambda: so.Matrix(inputs["L2 1024"]).L2().real,
    "fidelity 400": lambda: so.state_fidelity(inputs["fidelity 400"], inputs["fidelity 400"]),
    "valid 512": lambda: so.DensityMatrix(inputs["valid 512"]).is_valid(),
    "valid 1024": lambda: so.DensityMatrix(inputs["valid 1024"]).is_valid(),
    "unitary 8": lambda: so.Unitary(hadamard_circuit(core, 8)).ndarray(),
}}
if {program_count}:
    # As threadpoolctl sets it: OpenBLAS's calls run on that many threads, whatever the
    # processors free.
    import ctypes
    ctypes.CDLL("libopenblas.so.0").openblas_set_num_threads({program_count})
if os.getuid() == 0:
    os.setuid(65534)

limit = user_threads(os.getuid()) + {spare}
resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))
for name in {names!r}:
    print(repr((name, fingerprint(calls[name]()))), flush=True)
"""


def user_threads(uid):
    """The threads of all processes of user `uid`: what RLIMIT_NPROC counts."""
    count = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/status") as file:
                status = file.read().split("\n")
        except OSError:
            continue
        fields = dict(line.split(":", 1) for line in status if ":" in line)
        if int(fields["Uid"].split()[0]) == uid:
            count += int(fields["Threads"])
    return count


def near_threshold(n, seed):
    """A dense density matrix whose smallest eigenvalue, -8e-9, is within 5e-9 of the
    validity threshold (the eigenvalues decide, not the factorisation): a diagonal one
    turned by a Householder reflection, formed without BLAS products."""
    import numpy as np
    rng = np.random.default_rng(seed)
    weights = np.full(n, (1 + 8e-9) / (n - 1))
    weights[0] = -8e-9
    v = rng.normal(size=n) + 1j * rng.normal(size=n)
    v /= np.sqrt(np.sum(np.abs(v) ** 2))
    # (I - 2 v v^dagger) D (I - 2 v v^dagger)
    dv = weights * v
    vdv = np.sum(v.conj() * dv)
    rho = (np.diag(weights).astype(complex) - 2 * np.multiply.outer(v, dv.conj()) - 2 * np.multiply.outer(dv, v.conj())
           + 4 * vdv * np.multiply.outer(v, v.conj()))
    return (rho + rho.conj().T) / 2


def _nproc_inputs():
    from capped_calls import positive
    return {"L2 400": lambda: positive(400, 1), "L2 600": lambda: positive(600, 2), "L2 1024": lambda: positive(1024, 3),
            "fidelity 400": lambda: positive(400, 4), "valid 512": lambda: near_threshold(512, 5),
            "valid 1024": lambda: near_threshold(1024, 6)}


sys.path.insert(0, TESTS)
NPROC_INPUTS = _nproc_inputs()


NPROC_CALLS = ["L2 400", "L2 600", "L2 1024", "fidelity 400", "valid 512", "valid 1024", "unitary 8"]


# With the count set, every decomposition takes Eigen's one-threaded route: the smaller
# calls show it.
@pytest.mark.parametrize("spare,program_count,names", [
    (0, 0, NPROC_CALLS), (2, 0, NPROC_CALLS), (0, 4, ["L2 400", "fidelity 400", "valid 512", "unitary 8"])])
def test_calls_complete_where_the_thread_count_is_capped(spare, program_count, names):
    import ast
    import ctypes.util
    import numpy as np
    from capped_calls import fingerprint, hadamards
    if program_count and ctypes.util.find_library("openblas") is None:
        pytest.skip("NumPy's BLAS is not the system's OpenBLAS")
    script = NPROC_SCRIPT.format(tests=TESTS, spare=spare, program_count=program_count, names=names)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]
    references = {name: np.linalg.norm(NPROC_INPUTS[name](), 2) for name in ("L2 400", "L2 600", "L2 1024")}
    references.update({"fidelity 400": 1.0, "valid 512": True, "valid 1024": True, "unitary 8": hadamards(8)})
    lines = [ast.literal_eval(line) for line in result.stdout.splitlines()]
    assert [name for name, _ in lines] == names
    for name, value in lines:
        np.testing.assert_allclose(value, fingerprint(references[name]), rtol=1e-10, atol=1e-13, err_msg=name)


# NumPy's OpenBLAS keeps its team's threads for its next call, in a pool of the calling
# thread that every team formed there shares. A call of the library leaves that pool as
# it found it: its own team, where it forms one, ends with it. Ending NumPy's team made
# NumPy's next threaded call start it again, and where the user's thread-count limit was
# already reached (held there by the user's other processes; here set below the user's
# threads), the runtime could not and ended the process ("libgomp: Thread creation
# failed").
NUMPY_TEAM_SCRIPT = """
import os, resource, sys, time
import numpy as np
sys.path.insert(0, {tests!r})
from capped_calls import positive
from test_threads_and_fork import user_threads
from vezoreri3.stateops import Matrix, state_fidelity

def threads():
    return len(os.listdir("/proc/self/task"))

def settled(count):
    deadline = time.monotonic() + 10
    while threads() > count and time.monotonic() < deadline:
        time.sleep(0.001)
    return threads()

a = np.random.default_rng(1).normal(size=(1024, 1024))
rho, sigma = positive(512, 2), positive(512, 3)
large = positive(1024, 4)
calls = {{
    "L2 4": lambda: Matrix(np.eye(4) * 2.5).L2().real,
    "L2 64": lambda: Matrix(rho[:64, :64]).L2().real,
    "L2 1024": lambda: Matrix(large).L2().real,
    "fidelity 512": lambda: state_fidelity(rho, sigma),
}}
alone = threads()
norm = np.linalg.norm(a, 2)
team = threads()
print(repr(("NumPy's team", team > alone)), flush=True)
if {capped}:
    if os.getuid() == 0:
        os.setuid(65534)
    limit = max(1, user_threads(os.getuid()) - 3)
    resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))
assert np.linalg.norm(a, 2) == norm
for name, call in calls.items():
    value = float(call())
    print(repr((name, value, settled(team) == team, bool(np.linalg.norm(a, 2) == norm))), flush=True)
"""


@pytest.mark.parametrize("capped", [False, True])
def test_a_call_leaves_numpys_team_as_it_found_it(capped):
    import ast
    import numpy as np
    from capped_calls import positive
    result = subprocess.run([sys.executable, "-c", NUMPY_TEAM_SCRIPT.format(tests=TESTS, capped=capped)],
                            capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]

    def fidelity(r, s):
        w, v = np.linalg.eigh(r)
        root = (v * np.sqrt(w)) @ v.conj().T
        return np.sum(np.sqrt(np.clip(np.linalg.eigvalsh(root @ s @ root), 0, None))) ** 2

    rho, sigma = positive(512, 2), positive(512, 3)
    references = {"L2 4": 2.5, "L2 64": np.linalg.norm(rho[:64, :64], 2),
                  "L2 1024": np.linalg.norm(positive(1024, 4), 2), "fidelity 512": fidelity(rho, sigma)}
    formed, *lines = [ast.literal_eval(line) for line in result.stdout.splitlines()]
    if not formed[1]:
        pytest.skip("NumPy's BLAS formed no team of threads here")
    assert [line[0] for line in lines] == list(references)
    for name, value, team_kept, numpy_same in lines:
        np.testing.assert_allclose(value, references[name], rtol=1e-9, err_msg=name)
        assert team_kept and numpy_same, name
