"""Under a cap of the address space or of the data segment, set before import or at any
time after, no call ends the process: each completes where the memory left allows it,
with the result it gives without a cap, and raises MemoryError otherwise. (OpenBLAS ends
the process when it cannot map a buffer, and the OpenMP runtime when a team's thread
cannot start: the library makes no such call without the room for it.)"""

import ast
import os
import subprocess
import sys

import numpy as np
import pytest

from capped_calls import CALLS, FOLLOW_UPS, fingerprint

TESTS = os.path.dirname(os.path.abspath(__file__))
MIB = 2 ** 20

# Where the cap is set (`moment`): "before import" caps the process at the size it has
# after import plus the room; "after two threads" first makes a large decomposition on
# two OpenMP threads, so that the library's own OpenBLAS holds buffers for fewer threads
# than a later call wants; "after a first call" first makes each call once. "size" prints
# the size after import.
SCRIPT = """
import ctypes, os, resource, sys
sys.path.insert(0, {tests!r})
limit = getattr(resource, {limit!r})
field = {{"RLIMIT_AS": "VmSize:", "RLIMIT_DATA": "VmData:"}}[{limit!r}]

def held():
    return next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith(field))

def cap(room):
    resource.setrlimit(limit, (held() + room, held() + room))

if {moment!r} == "before import":
    cap({imported} - held() + {room})
import numpy as np
import vezoreri3.core as core
import vezoreri3.stateops as so
from capped_calls import CALLS, FOLLOW_UPS, fingerprint, positive
if {moment!r} == "size":
    print(held())
    sys.exit()
if {moment!r} == "after two threads":
    openmp = ctypes.CDLL("libgomp.so.1")
    openmp.omp_set_num_threads(2)
    so.Matrix(positive(1024, 0)).L2()
    openmp.omp_set_num_threads(os.cpu_count())
if {moment!r} == "after a first call":
    for name in {calls!r}:
        {{**CALLS, **FOLLOW_UPS}}[name][0](so, core)
if {moment!r} != "before import":
    cap({room})
for name in {calls!r}:
    try:
        result = fingerprint({{**CALLS, **FOLLOW_UPS}}[name][0](so, core))
    except MemoryError:
        result = "MemoryError"
    print(repr((name, result)), flush=True)
"""


def run_capped(limit, moment, room=0, calls=(), imported=0, **environment):
    """The lines the script prints; it must end normally."""
    script = SCRIPT.format(tests=TESTS, limit=limit, moment=moment, room=room, calls=list(calls),
                           imported=imported)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600,
                            env={**os.environ, **environment})
    assert result.returncode == 0, result.stderr[-3000:]
    return result.stdout.splitlines()


@pytest.fixture(scope="module")
def imported():
    """What a process holds after import, under each kind of cap."""
    return {limit: int(run_capped(limit, "size")[0]) for limit in ("RLIMIT_AS", "RLIMIT_DATA")}


def results(limit, moment, room, calls, imported, **environment):
    lines = run_capped(limit, moment, room, calls, imported[limit], **environment)
    return dict(ast.literal_eval(line) for line in lines)


def assert_reference(name, result):
    reference = {**CALLS, **FOLLOW_UPS}[name][1]()
    np.testing.assert_allclose(result, fingerprint(reference), rtol=1e-10, atol=1e-13, err_msg=name)


# 64 MiB leaves no room for any of OpenBLAS's calls: every call takes another route, or
# raises MemoryError. Each process makes every call in turn.
@pytest.mark.parametrize("moment", ["before import", "after import", "after two threads"])
@pytest.mark.parametrize("limit", ["RLIMIT_AS", "RLIMIT_DATA"])
def test_no_call_ends_the_process_under_a_tight_cap(limit, moment, imported):
    outcome = results(limit, moment, 64 * MIB, CALLS, imported)
    assert set(outcome) == set(CALLS)
    for name, result in outcome.items():
        if result != "MemoryError":
            assert_reference(name, result)


# Where NumPy's equivalent completes, so do these: the first two where a team of the
# library's own OpenBLAS would map more than the room, the third where OpenBLAS's one
# buffer would; the next two with room for a second OpenBLAS, which is not loaded under
# a cap. The columns of a unitary run on the threads that can start (here few besides
# the caller), with room left for the unitary's copy to NumPy.
@pytest.mark.parametrize("limit,moment,room,name", [
    ("RLIMIT_AS", "before import", 520 * MIB, "spectral norm 1024"),
    ("RLIMIT_AS", "after two threads", 512 * MIB, "spectral norm 1024"),
    ("RLIMIT_AS", "after import", 64 * MIB, "spectral norm 300"),
    ("RLIMIT_AS", "after import", 400 * MIB, "spectral norm 511"),
    ("RLIMIT_DATA", "after import", 400 * MIB, "spectral norm 511"),
    ("RLIMIT_AS", "after import", 96 * MIB, "unitary of 10 qubits"),
])
def test_calls_complete_where_the_memory_left_allows(limit, moment, room, name, imported):
    assert_reference(name, results(limit, moment, room, [name], imported)[name])


def test_the_stacks_of_an_openmp_team_count():
    # Threads of 512 MiB stacks: a team of the library's own OpenBLAS on every processor
    # does not fit in 2 GiB, and NumPy's own call ends the process there ("libgomp: Thread
    # creation failed"). The call runs on the threads that fit.
    name = "spectral norm 1024"
    outcome = results("RLIMIT_AS", "after two threads", 2048 * MIB, [name], {"RLIMIT_AS": 0},
                      OMP_STACKSIZE="512M")
    assert_reference(name, outcome[name])


# The calling thread's stack grows as a call reaches deeper, and the kernel counts that
# growth against a cap of the address space: where it finds no room, the process ends with
# SIGSEGV. After a first call uncapped, each call is made again with little room left,
# where Eigen's routes replace OpenBLAS's.
@pytest.mark.parametrize("room", [0, 64 * 1024, 256 * 1024])
@pytest.mark.parametrize("name", [
    "spectral norm 600", "spectral norm 1536 x 700", "fidelity of two 8-qubit mixed states",
    "validation of 10 qubits", "purity of 10 qubits", "unitary of 10 qubits",
    "superoperator of 4 qubits on a state", "state vector of 20 qubits through a circuit",
])
def test_no_call_ends_the_process_by_growing_its_stack(name, room, imported):
    outcome = results("RLIMIT_AS", "after a first call", room, [name], imported)[name]
    if outcome != "MemoryError":
        assert_reference(name, outcome)


# Import reserves the stack that calls reserve: a call that needs no memory but its stack
# completes under a cap set right after import with no room at all.
def test_a_call_right_after_import_finds_its_stack(imported):
    name = "spectral norm 2"
    assert_reference(name, results("RLIMIT_AS", "after import", 0, [name], imported)[name])


# From a frame deeper than any before (through C frames), with no room, a call refuses
# before its stack grows; with room, the same call completes.
DEEP_SCRIPT = """
import resource, sys
import numpy
import vezoreri3.stateops as so

def held():
    return next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))

def deeper(levels, then):
    return then() if levels == 0 else next(map(lambda _: deeper(levels - 1, then), [0]))

def capped_and_not():
    outcomes = []
    for cap in (held(), resource.RLIM_INFINITY):
        resource.setrlimit(resource.RLIMIT_AS, (cap, resource.RLIM_INFINITY))
        try:
            outcomes.append(so.Matrix([[3.0, 0.0], [0.0, 4.0]]).L2().real)
        except MemoryError:
            outcomes.append("MemoryError")
    return outcomes

sys.setrecursionlimit(10000)
print(deeper(2000, capped_and_not))
"""


def test_a_call_deeper_than_any_before_refuses_without_room():
    result = subprocess.run([sys.executable, "-c", DEEP_SCRIPT], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, (result.returncode, result.stderr[-3000:])
    assert result.stdout.strip() == "['MemoryError', 4.0]"


# With NumPy's OpenMP team on stacks of 1 GiB, a job's limit below the size reached leaves
# no room for any mapping: NumPy's norm still completes (it maps nothing), before the
# module's call and after it, and the module's call gives its result or MemoryError.
LARGE_OPENMP_STACKS_SCRIPT = """
import resource, sys
sys.path.insert(0, {tests!r})
import numpy as np
import vezoreri3.stateops as so
from capped_calls import rectangular
square = rectangular(600, 600, 13)
# NumPy's team starts; glibc's heap keeps what the second calls allocated for the next.
for _ in range(2):
    np.linalg.norm(square, 2)
    so.Matrix(square).L2()
size = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size - 2 ** 20, resource.RLIM_INFINITY))
print(repr(float(np.linalg.norm(square, 2))), flush=True)
try:
    print(repr(float(so.Matrix(square).L2().real)), flush=True)
except MemoryError:
    print(repr("MemoryError"), flush=True)
print(repr(float(np.linalg.norm(square, 2))), flush=True)
"""


def test_a_call_under_a_limit_below_the_size_large_openmp_stacks_reached():
    script = LARGE_OPENMP_STACKS_SCRIPT.format(tests=TESTS)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600,
                            env={**os.environ, "OMP_STACKSIZE": "1G"})
    assert result.returncode == 0, (result.returncode, result.stderr[-3000:])
    control, ours, after = (ast.literal_eval(line) for line in result.stdout.splitlines())
    reference = CALLS["spectral norm 600"][1]()
    np.testing.assert_allclose([control, after], [reference, reference], rtol=1e-12)
    if ours != "MemoryError":
        np.testing.assert_allclose(ours, reference, rtol=1e-10)


# What a call keeps of the room it found: the malloc arenas of the threads it started
# (64 MiB of address space each, which glibc never returns) left NumPy's next call too
# little, and it ended the process. The threads a call starts now keep at most a fifth
# of the room, so NumPy's own spectral norm, which needs about 200 MiB, completes after
# any of them.
FOLLOWED = ["spectral norm 1024", "purity of 10 qubits", "fidelity of two 9-qubit mixed states",
            "validation of 11 qubits", "unitary of 10 qubits", "state vector of 20 qubits through a circuit"]


@pytest.mark.parametrize("moment,room", [("after import", 320 * MIB), ("after import", 448 * MIB),
                                         ("after import", 700 * MIB), ("before import", 448 * MIB)])
@pytest.mark.parametrize("name", FOLLOWED)
def test_a_call_leaves_numpy_the_room_it_found(name, moment, room, imported):
    numpy_norm = "NumPy's spectral norm 1024"
    outcome = results("RLIMIT_AS", moment, room, [name, numpy_norm], imported)
    if outcome[name] != "MemoryError":
        assert_reference(name, outcome[name])
    assert_reference(numpy_norm, outcome[numpy_norm])


def test_the_library_keeps_no_thread_local_storage():
    # glibc allocates a dlopen'ed library's thread-local block at a thread's first use of
    # it, and ends the process where that fails: a helper thread under a cap did.
    import vezoreri3
    library = os.path.join(os.path.dirname(vezoreri3.__file__), "libzezira3.so")
    with open(library, "rb") as elf:
        header = elf.read(64)
        assert header[:4] == b"\x7fELF" and header[4] == 2  # 64-bit
        table, size, count = (int.from_bytes(header[0x20:0x28], "little"), int.from_bytes(header[0x36:0x38], "little"),
                              int.from_bytes(header[0x38:0x3A], "little"))
        elf.seek(table)
        kinds = [int.from_bytes(elf.read(size)[:4], "little") for _ in range(count)]
    thread_local_segment = 7
    assert thread_local_segment not in kinds


# A list that no overload takes gets TypeError, whose message holds the list's repr: where
# that repr fits in Python but pybind11's copies of it do not, the std::bad_alloc they
# threw passed through CPython's frames and ended the process. Every room from too little
# for the repr to more than enough for the copies is tried in one process.
LIST_SCRIPT = """
import resource, sys
import numpy
import vezoreri3.stateops as so
items = [None] * 2 ** 20
so.Matrix([[1]])  # whatever the first call loads
def held():
    return next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
outcomes = set()
for room in range(8, 26):
    for taker in (so.Kraus, so.StateVector, so.Matrix):
        resource.setrlimit(resource.RLIMIT_AS, (held() + room * 2 ** 20, resource.RLIM_INFINITY))
        try:
            taker(items)
        except (TypeError, MemoryError) as error:
            outcomes.add(type(error).__name__)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print(sorted(outcomes))
"""


def test_a_list_no_overload_takes_never_ends_the_process():
    result = subprocess.run([sys.executable, "-c", LIST_SCRIPT], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.strip() == "['MemoryError', 'TypeError']"
