"""Circuits of vezoreri3.core for the tests."""

import vezoreri3.core as core


def circuit_of(*parts):
    """A new circuit holding `parts` (gates or circuits) in order."""
    circuit = core.QCircuit()
    for part in parts:
        circuit << part
    return circuit
