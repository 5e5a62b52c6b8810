"""No call ends the process by running out of stack. A signal that arrives while a call's
stack grows under a cap finds room for its frame; a call whose thread has too little stack
left, near the main thread's stack limit or on a thread with a small stack, raises
RecursionError, as CPython's own deep work raises there, while a call that needs little
stack completes. Each case runs in a process of its own, beside a control that does in
the same place what NumPy or CPython does."""

import os
import resource
import subprocess
import sys

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))

PRELUDE = """
import resource, signal, sys, threading
import numpy as np
import vezoreri3.core as core
import vezoreri3.stateops as so

def down(levels, then):
    # One C level a step (map's next), as a C library's callbacks reach deeper.
    return then() if levels == 0 else next(map(lambda _: down(levels - 1, then), [0]))

def outcome(call):
    try:
        call()
        return "completes"
    except RecursionError as error:
        # The module's own refusal, or CPython's.
        return "RecursionError" + (" (module)" if "of the thread's stack are left" in str(error) else "")
    except MemoryError:
        return "MemoryError"

def nested(levels):
    circuit = core.QCircuit()
    circuit << core.H(0)
    for _ in range(levels - 1):
        outer = core.QCircuit()
        outer << circuit
        circuit = outer
    return circuit

flat = nested(1)
deep = nested(950)
sys.setrecursionlimit(10 ** 6)
"""

# A do-nothing handler of SIGALRM every 30 us; 180 calls, each one C level deeper than the
# last, each with a cap of the address space one page above what the process holds. Every
# call gives its result or MemoryError.
TIMER = """
def held():
    return next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))

calls = {{"module": lambda: so.Matrix([[3, 0], [0, 4]]).L2(), "NumPy": lambda: np.linalg.norm(np.diag([3.0, 4.0]), 2)}}
seen = set()

def capped_call():
    resource.setrlimit(resource.RLIMIT_AS, (held() + 4096, resource.RLIM_INFINITY))
    seen.add(outcome(calls[{subject!r}]))
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

def deeper(levels):
    capped_call()
    if levels:
        next(map(lambda _: deeper(levels - 1), [0]))

signal.signal(signal.SIGALRM, lambda *_: None)
signal.setitimer(signal.ITIMER_REAL, 30e-6, 30e-6)
deeper(180)
signal.setitimer(signal.ITIMER_REAL, 0)
print(sorted(seen - {{"MemoryError"}}))
"""

# A dozen C levels above the depth at which CPython raises RecursionError on the main
# thread (its stack limit near), and on a thread of a 128 KiB stack.
CALLS = """
calls = {{
    "flat circuit": lambda: so.StateVector(1).evolve(flat),
    "spectral norm 600": lambda: so.Matrix(np.eye(600)).L2(),
    "circuit nested 950 deep": lambda: so.StateVector(1).evolve(deep),
    "CPython's own deep work": lambda: down(200, lambda: None),
}}
call = calls[{subject!r}]
"""

NEAR_LIMIT = CALLS + """
def reaches(levels):
    try:
        down(levels, lambda: None)
        return True
    except RecursionError:
        return False

low, high = 1, 10 ** 6
while low < high:
    middle = (low + high + 1) // 2
    low, high = (middle, high) if reaches(middle) else (low, middle - 1)
print(down(low - 12, lambda: outcome(call)))
"""

SMALL_THREAD = CALLS + """
threading.stack_size(128 * 1024)
results = []
thread = threading.Thread(target=lambda: results.append(outcome(call)))
thread.start()
thread.join()
print(results[0])
"""

CASES = [
    ("a fast timer under one page of room", TIMER, "module", "['completes']"),
    ("a fast timer under one page of room", TIMER, "NumPy", "['completes']"),
    ("near the stack limit", NEAR_LIMIT, "flat circuit", "completes"),
    ("near the stack limit", NEAR_LIMIT, "spectral norm 600", "completes"),
    ("near the stack limit", NEAR_LIMIT, "circuit nested 950 deep", "RecursionError (module)"),
    ("near the stack limit", NEAR_LIMIT, "CPython's own deep work", "RecursionError"),
    ("on a thread of 128 KiB", SMALL_THREAD, "flat circuit", "completes"),
    ("on a thread of 128 KiB", SMALL_THREAD, "circuit nested 950 deep", "RecursionError (module)"),
    ("on a thread of 128 KiB", SMALL_THREAD, "CPython's own deep work", "RecursionError"),
]


def default_stack_limit():
    """The usual 8 MiB stack limit, within the hard limit: an unlimited stack has no end to
    come near."""
    _, hard = resource.getrlimit(resource.RLIMIT_STACK)
    size = 8 * 2 ** 20 if hard == resource.RLIM_INFINITY else min(8 * 2 ** 20, hard)
    resource.setrlimit(resource.RLIMIT_STACK, (size, hard))


@pytest.mark.parametrize("where,script,subject,expected", CASES, ids=[f"{c[0]}: {c[2]}" for c in CASES])
def test_no_call_overflows_its_stack(where, script, subject, expected):
    result = subprocess.run([sys.executable, "-c", PRELUDE + script.format(subject=subject)],
                            capture_output=True, text=True, timeout=300, preexec_fn=default_stack_limit)
    assert result.returncode == 0, (result.returncode, result.stderr[-3000:])
    assert result.stdout.strip() == expected
