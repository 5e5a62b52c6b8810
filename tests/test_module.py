"""Import-time behaviour of vezoreri3.stateops."""

import vezoreri3
from vezoreri3 import stateops

MODULE_DOC = """
Quantum information analysis, states, operations, and channels.

This module contains tools for comparing probability distributions,
working with complex matrices, representing quantum states, and converting
between common quantum-channel representations such as Kraus, Choi, Chi,
SuperOp, and PTM.

Most channel classes can be constructed from each other and expose
``evolve`` methods for applying the channel to ``StateVector`` or
``DensityMatrix`` inputs.

Examples
--------
>>> import numpy as np
>>> from vezoreri3.stateops import Kraus, Choi
>>> matrix = np.eye(2, dtype=complex)
>>> channel = Kraus([matrix])
>>> choi = Choi(channel)
>>> choi.get_input_dim()
    """

ALL_PUBLIC_NAMES = {
    "state_fidelity", "hellinger_distance", "hellinger_fidelity", "KL_divergence",
    "Matrix", "QuantumChannel", "Chi", "Choi", "SuperOp", "PTM", "Kraus", "Unitary",
    "DensityMatrix", "StateVector", "StateSystemType",
}


def test_module_docstring_is_exact():
    assert stateops.__doc__ == MODULE_DOC


def test_public_names_are_the_module_functions_classes_and_enum():
    public = {name for name in dir(stateops) if not name.startswith("_")}
    assert public == ALL_PUBLIC_NAMES


def test_module_is_single_phase_and_named_within_the_package():
    assert stateops.__name__ == "vezoreri3.stateops"
    assert stateops.__spec__ is not None
    assert vezoreri3.core is not None


def test_classes_carry_the_conduit_for_other_pybind11_modules():
    assert hasattr(stateops.Matrix, "_pybind11_conduit_v1_")
