// The QCircuit class: gates and circuits appended with <<, dagger, controls and the
// flattened gate list.
#include "CoreRegistrations.h"

#include "Core/QuantumCircuit/QCircuit.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

constexpr const char* kClassDoc = R"doc(
A quantum circuit: gates and nested circuits in order.

``circuit << H(0) << CNOT(0, 1)`` appends copies and returns the circuit, so
appends chain. ``dagger()`` and ``set_control`` act on the circuit as a whole;
``gate_list()`` gives its gates with both folded in.
)doc";

// Returns the same Python object rather than QCircuit&: pybind11 copies an lvalue reference
// returned under the default policy, so `c << H(0) << X(1)` would append X(1) to a copy and leave
// c with H(0) alone.
template <typename Appended>
py::object append(py::object self, const Appended& appended) {
    self.cast<QCircuit&>() << appended;
    return self;
}

}  // namespace

// Both __lshift__ overloads share one Python name; pybind11 tries them in registration order, so a
// gate takes the QGate one and a circuit falls through to the QCircuit one. __copy__ and
// __deepcopy__ both return the circuit by value and ignore memo.
void register_circuit(py::module_& module) {
    py::class_<QCircuit>(module, "QCircuit", kClassDoc)
        .def(py::init<>(), "Construct an empty circuit.")
        .def(py::init<std::size_t>(), py::arg("qubit_count"),
             "Construct an empty circuit that reports the qubits 0 .. qubit_count - 1 as used.")
        .def("__lshift__", &append<QGate>, py::arg("gate"), "Append a copy of ``gate``; return the circuit.")
        .def("__lshift__", &append<QCircuit>, py::arg("circuit"),
             "Append a copy of ``circuit`` as one element; return the circuit.")
        .def("dagger", &QCircuit::dagger, "Return the adjoint of the circuit as a new circuit.")
        .def("set_control", &QCircuit::set_control, py::arg("controls"),
             "Control the gates appended so far by ``controls``.")
        .def("qubits", &QCircuit::qubits, "Return the control qubits, then the qubits the gates use.")
        .def("gate_list", &QCircuit::gate_list, py::arg("two_qubit_only") = false,
             "Return the gates in execution order, with the circuit's controls and daggers applied.")
        .def("name", &QCircuit::name, "Return the circuit's unique name.")
        .def("__copy__", [](const QCircuit& circuit) { return circuit; })
        .def("__deepcopy__", [](const QCircuit& circuit, const py::dict&) { return circuit; }, py::arg("memo"))
        .def("__repr__", [](const QCircuit& circuit) {
            // fmt/ranges prints the qubit list in brackets, so a circuit named c with two gates on
            // qubits 0 and 1 shows as QCircuit('c', qubits=[0, 1], gates=2).
            return fmt::format("QCircuit('{}', qubits={}, gates={})", circuit.name(), circuit.qubits(),
                               circuit.gate_count());
        });
}

}  // namespace Zezira3::Bindings
