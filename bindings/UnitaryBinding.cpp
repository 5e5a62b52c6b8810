// The enumeration StateSystemType and the class Unitary. The enumeration comes first:
// the default of Unitary's system_type is one of its members. QCircuit arguments are
// looked up in pybind11's shared registry, where vezoreri3.core registers the type;
// this module never registers it.
#include "Conversions.h"
#include "Registrations.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "StateKit/Unitary.h"

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

using StateKit::State;
using StateKit::Unitary;

// Kept as constants in the anonymous namespace so each registration call below only refers to
// them; the raw literals keep their line breaks and indentation as written.
constexpr const char* kSystemTypeDoc = R"doc(
Qubit-ordering convention for quantum state and operation objects.

Use this enum when constructing objects whose matrix or vector layout
depends on how qubit indices map to computational-basis bit strings.
        )doc";

constexpr const char* kQ2Q1Q0Doc =
    "If '10' is a quantum state, qubit 1 will be '1' and qubit 0 will be '0'.";

constexpr const char* kUnitaryDoc = R"doc(
Unitary operation represented as a complex matrix.

``Unitary`` can be constructed from a ``QCircuit`` to inspect or compare the
matrix implemented by that circuit. The matrix can be exported to NumPy with
``ndarray``.

Examples
--------
>>> import numpy as np
>>> from vezoreri3.core import QCircuit, H
>>> from vezoreri3.stateops import Unitary
>>> circuit = QCircuit()
>>> circuit << H(0)
>>> unitary = Unitary(circuit)
        )doc";

constexpr const char* kInitDoc = R"doc(
Construct a Unitary operation from a quantum circuit.

This constructor computes the unitary matrix representation of the
given quantum circuit.

Parameters
----------
qcircuit : QCircuit
    The quantum circuit that defines the unitary operation.
system_type : StateSystemType, optional
    The ordering convention for qubit indices.  Default is
    ``StateSystemType.Q2Q1Q0``.
            )doc";

constexpr const char* kNdarrayDoc = R"doc(
Return the internal data as a NumPy ndarray.

Returns
-------
numpy.ndarray
            )doc";

constexpr const char* kEqDoc = R"doc(
Check whether two Unitary objects have equal internal data.

Parameters
----------
other : Unitary
    The Unitary object to compare against.

Returns
-------
bool
    True if both objects are equal.
            )doc";

}  // namespace

// Registers the enum with a single member, so Python callers can only ever pass
// StateSystemType.Q2Q1Q0 wherever a system type is taken.
void register_system_type(py::module_& module) {
    py::enum_<State::SystemType>(module, "StateSystemType", kSystemTypeDoc)
        .value("Q2Q1Q0", State::SystemType::Q2Q1Q0, kQ2Q1Q0Doc);
}

// Must run after register_system_type: pybind11 converts the default value of system_type into a
// Python object while defining the constructor, and that conversion fails unless the enum is
// already registered.
void register_unitary(py::module_& module) {
    // The constructor forwards the circuit and ordering to Unitary's own constructor. ndarray and
    // __str__ both pass the Unitary itself to matrix_to_ndarray, so __str__ prints the same array
    // that ndarray returns, and ndarray's array is moved into Python rather than copied.
    py::class_<Unitary>(module, "Unitary", kUnitaryDoc)
        .def(py::init<const QCircuit&, State::SystemType>(), py::arg("qcircuit"),
             py::arg("system_type") = State::SystemType::Q2Q1Q0, kInitDoc)
        .def("ndarray", [](const Unitary& self) { return matrix_to_ndarray(self); },
             py::return_value_policy::move, kNdarrayDoc)
        .def(
            "__eq__",
            [](const Unitary& self, const Unitary& other) {
                // Only the matrices: the qubit lists and orderings take no part.
                return static_cast<const StateKit::CMatrix&>(self) == other;
            },
            py::arg("other"), py::is_operator(), kEqDoc)
        .def("__str__", [](const Unitary& self) { return array_to_str(matrix_to_ndarray(self)); });
}

}  // namespace Zezira3::Bindings
