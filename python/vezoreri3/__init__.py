"""Quantum-information tools: states, channels, fidelities and circuit unitaries.

``vezoreri3.core`` builds circuits; ``vezoreri3.stateops`` holds the matrices,
states and channels and evolves states through circuits.
"""

# core registers the circuit types that stateops accepts, so it comes first.
from . import core  # noqa: F401
from . import stateops  # noqa: F401
