// The QGate class and one builder per gate type. Builders follow the C++ factories'
// argument order (controls before targets); types without a C++ factory are built here
// on the general QGate constructor.
#include "Conversions.h"
#include "CoreRegistrations.h"

#include "Core/QuantumCircuit/QuantumGate/GateFactories.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <stdexcept>

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

using Qubits = std::vector<std::size_t>;

// Starts from the name and targets and adds controls, parameters and the dagger flag only when
// present; a daggered gate named RX on target 2 with parameter 0.5 prints QGate('RX', targets=[2],
// parameters=[0.5], dagger=True).
std::string gate_repr(const QGate& gate) {
    std::string text = fmt::format("QGate('{}', targets={}", gate.name(), gate.target_qubits());
    if (!gate.control_qubits().empty()) text += fmt::format(", controls={}", gate.control_qubits());
    if (!gate.parameters().empty()) text += fmt::format(", parameters={}", gate.parameters());
    if (gate.is_dagger()) text += ", dagger=True";
    return text + ")";
}

constexpr const char* kClassDoc = R"doc(
A quantum gate: a gate type on target qubits, with control qubits, a dagger
flag and real parameters (angles in radians).

Build gates with the module's builders (``H(0)``, ``CNOT(0, 1)``,
``RX(2, 0.5)``, ``Oracle([0, 1], matrix)``, ...) and append them to a
``QCircuit`` with ``<<``.
)doc";

constexpr const char* kMatrixDoc = R"doc(
Return the gate's unitary as a NumPy array.

Parameters
----------
expanded : bool, optional
    False (the default): the matrix of the gate type over its target
    qubits alone, without controls and without the dagger. True: the matrix
    over all the gate's qubits, controls included, bit k of the index on
    the k-th smallest qubit, conjugate-transposed when the gate is daggered.

Returns
-------
numpy.ndarray
)doc";

// gate_type returns the plain integer from gate_type_id, since GateType itself is not bound. The
// two control overloads are tried in order: an int matches the single-qubit one, while a list
// fails that conversion and reaches the vector one.
void register_gate_class(py::module_& module) {
    py::class_<QGate>(module, "QGate", kClassDoc)
        .def("gate_type", [](const QGate& gate) { return gate_type_id(gate.gate_type()); },
             "Return the gate-type id.")
        .def("name", &QGate::name, "Return the gate-type name.")
        .def("target_qubits", &QGate::target_qubits, "Return the target qubits.")
        .def("control_qubits", &QGate::control_qubits, "Return the control qubits.")
        .def("qubits", &QGate::qubits, "Return the control qubits followed by the target qubits.")
        .def("parameters", &QGate::parameters, "Return the parameters (angles in radians).")
        .def("is_dagger", &QGate::is_dagger, "Return whether the gate is daggered.")
        .def("dagger", &QGate::dagger, "Return a copy of the gate with its dagger flag inverted.")
        .def("control", py::overload_cast<std::size_t>(&QGate::control, py::const_), py::arg("qubit"),
             "Return a copy of the gate controlled by ``qubit`` alone.")
        .def("control", py::overload_cast<Qubits>(&QGate::control, py::const_), py::arg("controls"),
             "Return a copy of the gate whose control qubits are ``controls``.")
        .def("matrix", [](const QGate& gate, bool expanded) { return dense_to_ndarray(gate.matrix(expanded)); },
             py::arg("expanded") = false, kMatrixDoc)
        .def("__copy__", [](const QGate& gate) { return gate; })
        .def("__deepcopy__", [](const QGate& gate, const py::dict&) { return gate; }, py::arg("memo"))
        .def("__repr__", &gate_repr);
}

// Builders on the general constructor, one shape each.
void def_fixed(py::module_& module, const char* name, GateType type) {
    // The lambda captures its GateType by value and passes no parameters. The docstring is a
    // temporary std::string that lives until the end of the def call, during which pybind11 copies
    // the text; name "Y" gives "Return the Y gate on ``qubit``."
    module.def(name, [type](std::size_t qubit) { return QGate(type, {qubit}, {}); }, py::arg("qubit"),
               fmt::format("Return the {} gate on ``qubit``.", name).c_str());
}

// The two qubits enter the qubit list in argument order, unsorted, so P00(3, 1) is built on {3,
// 1}.
void def_fixed2(py::module_& module, const char* name, GateType type) {
    module.def(name, [type](std::size_t first, std::size_t second) { return QGate(type, {first, second}, {}); },
               py::arg("first"), py::arg("second"),
               fmt::format("Return the {} gate on ``first`` and ``second``.", name).c_str());
}

// Same shape as def_fixed2, with the angle as the gate's only parameter.
void def_angle2(py::module_& module, const char* name, GateType type) {
    module.def(
        name,
        [type](std::size_t first, std::size_t second, double angle) { return QGate(type, {first, second}, {angle}); },
        py::arg("first"), py::arg("second"), py::arg("angle"),
        fmt::format("Return the {} gate of ``angle`` on ``first`` and ``second``.", name).c_str());
}

// Types with a C++ factory bind it directly; the rest go through def_fixed, def_fixed2, def_angle2
// or a lambda on QGate's general constructor, which takes the type, the qubit list and the
// parameter list.
void register_builders(py::module_& module) {
    // Fixed one-qubit gates.
    module.def("H", &H, py::arg("qubit"), "Return the H gate on ``qubit``.");
    module.def("X", &X, py::arg("qubit"), "Return the X gate on ``qubit``.");
    module.def("T", &T, py::arg("qubit"), "Return the T gate on ``qubit``.");
    module.def("S", &S, py::arg("qubit"), "Return the S gate on ``qubit``.");
    module.def("X1", &X1, py::arg("qubit"), "Return the X1 gate (RX(pi/2)) on ``qubit``.");
    def_fixed(module, "I", GateType::I);
    def_fixed(module, "Y", GateType::Y);
    def_fixed(module, "Z", GateType::Z);
    def_fixed(module, "Y1", GateType::Y1);
    def_fixed(module, "Z1", GateType::Z1);
    def_fixed(module, "P0", GateType::P0);
    def_fixed(module, "P1", GateType::P1);
    def_fixed(module, "ECHO", GateType::ECHO);
    def_fixed(module, "IDLE", GateType::IDLE);

    // Parameterised one-qubit gates.
    module.def("P", &P, py::arg("qubit"), py::arg("angle"), "Return the phase gate diag(1, e^{i angle}).");
    module.def("U1", &U1, py::arg("qubit"), py::arg("angle"), "Return the U1 gate diag(1, e^{i angle}).");
    module.def("RX", &RX, py::arg("qubit"), py::arg("angle"), "Return the X rotation by ``angle``.");
    module.def("RY", &RY, py::arg("qubit"), py::arg("angle"), "Return the Y rotation by ``angle``.");
    module.def("RZ", &RZ, py::arg("qubit"), py::arg("angle"), "Return the Z rotation by ``angle``.");
    module.def("RPHI", &RPHI, py::arg("qubit"), py::arg("theta"), py::arg("phi"),
               "Return the rotation by ``theta`` about the axis cos(phi) X + sin(phi) Y.");
    // U2 has no factory here; its parameters are stored as {phi, lambda}, and the Python keyword
    // is lam because lambda is reserved in Python.
    module.def("U2", [](std::size_t qubit, double phi, double lambda) { return QGate(GateType::U2, {qubit}, {phi, lambda}); },
               py::arg("qubit"), py::arg("phi"), py::arg("lam"), "Return the U2 gate, U3(pi/2, phi, lam).");
    module.def("U3", &U3, py::arg("qubit"), py::arg("theta"), py::arg("phi"), py::arg("lam"),
               "Return the U3 gate of ``theta``, ``phi`` and ``lam``.");
    // overload_cast selects the four-angle U4 among the factory's overloads; the matrix form below
    // shares the Python name, and pybind11 separates the two by argument count and types.
    module.def("U4", py::overload_cast<std::size_t, double, double, double, double>(&U4), py::arg("qubit"),
               py::arg("alpha"), py::arg("beta"), py::arg("gamma"), py::arg("delta"),
               "Return the U4 gate e^{i alpha} RZ(beta) RY(gamma) RZ(delta).");
    module.def(
        "U4",
        [](std::size_t qubit, const DenseMatrix& matrix) {
            // Tested before unitarity, so a 3 x 3 or 2 x 1 matrix fails with the shape message
            // rather than the unitary one.
            if (matrix.value.rows() != 2 || matrix.value.cols() != 2) {
                throw std::invalid_argument("U4: the matrix must be 2 x 2.");
            }
            // The angles are those of a unitary: any other matrix would silently become
            // another gate (zeros, 2 I and [[1, 1], [0, 1]] all the identity). Checked
            // as Oracle checks its matrix; the C++ factory, which block fusion feeds with
            // unitaries, checks nothing.
            if (!matrix.value.allFinite() || !matrix.value.isUnitary(1e-6)) {
                throw std::invalid_argument("Non-unitary matrix for U4-gate.");
            }
            // The checks above guarantee two rows and two columns, so the conversion to the
            // fixed-size Eigen::Matrix2cd the factory takes always matches in size.
            return U4(qubit, Eigen::Matrix2cd(matrix.value));
        },
        py::arg("qubit"), py::arg("matrix"),
        "Return the U4 gate whose matrix is the 2 x 2 unitary ``matrix`` (within 1e-6, as ``Oracle``).");

    // Two-qubit gates; a controlled gate takes its control first.
    module.def("CNOT", &CNOT, py::arg("control"), py::arg("target"), "Return the CNOT gate.");
    module.def("CZ", &CZ, py::arg("first"), py::arg("second"), "Return the CZ gate.");
    module.def("SWAP", &SWAP, py::arg("first"), py::arg("second"), "Return the SWAP gate.");
    module.def("ISWAP", &ISWAP, py::arg("first"), py::arg("second"), "Return the ISWAP gate.");
    module.def("SQISWAP", &SQISWAP, py::arg("first"), py::arg("second"), "Return the square root of ISWAP.");
    module.def("MS", &MS, py::arg("first"), py::arg("second"), "Return the Molmer-Sorensen gate RXX(pi/2).");
    def_fixed2(module, "P00", GateType::P00);
    def_fixed2(module, "P11", GateType::P11);
    // No factory: control and target form the qubit list in that order, with the angle as the
    // single parameter.
    module.def("CP", [](std::size_t control, std::size_t target, double angle) {
                   return QGate(GateType::CP, {control, target}, {angle});
               },
               py::arg("control"), py::arg("target"), py::arg("angle"), "Return the controlled phase gate.");
    // The four angles are stored in U4's order alpha, beta, gamma, delta, after the control and
    // target.
    module.def("CU", [](std::size_t control, std::size_t target, double alpha, double beta, double gamma, double delta) {
                   return QGate(GateType::CU, {control, target}, {alpha, beta, gamma, delta});
               },
               py::arg("control"), py::arg("target"), py::arg("alpha"), py::arg("beta"), py::arg("gamma"),
               py::arg("delta"), "Return the controlled U4 gate.");
    def_angle2(module, "RXX", GateType::RXX);
    def_angle2(module, "RYY", GateType::RYY);
    def_angle2(module, "RZZ", GateType::RZZ);
    // Order matters: Z acts on first and X on second, so RZX(0, 1, a) and RZX(1, 0, a) are
    // different gates.
    module.def("RZX", [](std::size_t first, std::size_t second, double angle) {
                   return QGate(GateType::RZX, {first, second}, {angle});
               },
               py::arg("first"), py::arg("second"), py::arg("angle"),
               "Return exp(-i angle/2 Z(first) X(second)).");

    // Larger gates.
    module.def("TOFFOLI", [](std::size_t first, std::size_t second, std::size_t target) {
                   // All three qubits go into the constructor's single qubit list in that order,
                   // target last.
                   return QGate(GateType::TOFFOLI, {first, second, target}, {});
               },
               py::arg("first"), py::arg("second"), py::arg("target"),
               "Return the Toffoli gate: flips ``target`` where ``first`` and ``second`` are 1.");
    // Takes any number of qubits; its id is BARRIER itself, so is_non_gate marks the result as
    // carrying no unitary.
    module.def("BARRIER", [](const Qubits& qubits) { return QGate(GateType::BARRIER, qubits, {}); },
               py::arg("qubits"), "Return a barrier on ``qubits``.");
    // matrix.value goes to Oracle unchanged; its checks happen inside Oracle, not here.
    module.def("Oracle", [](const Qubits& qubits, const DenseMatrix& matrix) { return Oracle(qubits, matrix.value); },
               py::arg("qubits"), py::arg("matrix"),
               "Return the gate of the unitary ``matrix`` on ``qubits``, bit k of its index on qubits[k].");
}

}  // namespace

// The gate class goes in before the builders so the signatures pybind11 generates as each builder
// is defined can name their result QGate.
void register_gates(py::module_& module) {
    register_gate_class(module);
    register_builders(module);
}

}  // namespace Zezira3::Bindings
