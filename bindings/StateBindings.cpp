// The state classes DensityMatrix and StateVector. Constructors are overloads of one
// __init__, tried in registration order: the list forms come before the array forms, so
// a 2-D array reaches the row-list constructor and a 1-D array the amplitude list.
#include "Conversions.h"
#include "Registrations.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "StateKit/DensityMatrix.h"
#include "StateKit/StateVector.h"

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

using StateKit::DensityMatrix;
using StateKit::StateVector;
using Complex = std::complex<double>;

// ---------------------------------------------------------------------------
// DensityMatrix

constexpr const char* kDensityMatrixDoc = R"doc(
Density-matrix quantum state.

``DensityMatrix`` represents pure or mixed quantum states and supports
state validation, purity calculation, conversion to NumPy, and evolution by
``QCircuit``. Use it when a workflow includes noise, partial information,
or channel evolution.

Examples
--------
>>> from vezoreri3.stateops import DensityMatrix
>>> rho = DensityMatrix(1)
>>> rho.is_valid()
        )doc";

// The DensityMatrix docstrings below go to its overloads in registration order: default, copy,
// rows, array, qubit count, then StateVector.
constexpr const char* kDensityInitDefaultDoc = R"doc(
Construct a default density matrix for a single-qubit system in the
all-zeros state.
            )doc";

constexpr const char* kDensityInitCopyDoc = R"doc(
Construct a DensityMatrix from another DensityMatrix.

Parameters
----------
other : DensityMatrix
            )doc";

constexpr const char* kDensityInitRowsDoc = R"doc(
Construct a density matrix from a 2D list of complex numbers.

Parameters
----------
data : list of list of complex
            )doc";

constexpr const char* kDensityInitArrayDoc = R"doc(
Construct a density matrix from a 2D complex array.

Parameters
----------
data : numpy.ndarray
            )doc";

// Used by the std::uint64_t constructor; the all-zeros state it describes is built by that
// constructor, not in this file.
constexpr const char* kDensityInitQubitsDoc = R"doc(
Construct a density matrix for a multi-qubit system in the all-zeros state.

Parameters
----------
qbit_total : int
    The total number of qubits in the quantum system.
            )doc";

// Used by the constructor taking a StateVector, which is registered last, so the copy and
// container forms are tried before it.
constexpr const char* kDensityInitStateVectorDoc = R"doc(
Construct a DensityMatrix from a StateVector.

Parameters
----------
other : StateVector
            )doc";

// Bound through matrix_to_ndarray, which __str__ also uses before formatting with array_to_str, so
// printing and ndarray() show the same values.
constexpr const char* kDensityNdarrayDoc = R"doc(
Return the internal data as a NumPy ndarray.

Returns
-------
numpy.ndarray
            )doc";

constexpr const char* kDensityPurityDoc = R"doc(
Return the purity of the density matrix.

The purity is defined as the trace of the square of the density
matrix.  A value of 1 indicates a pure state.

Returns
-------
complex
            )doc";

// evolve is bound directly and returns the library's new object; the in-place variant goes through
// the update_by_evolve wrapper below.
constexpr const char* kDensityEvolveDoc = R"doc(
Evolve the density matrix through a quantum circuit.

The internal data of the original DensityMatrix is not modified.

Parameters
----------
circuit : QCircuit
    The quantum circuit to apply.

Returns
-------
DensityMatrix
    A new DensityMatrix representing the evolved state.
            )doc";

// The method documented here returns a copy taken after the in-place update, so the result
// compares equal to the receiver but is a different Python object.
constexpr const char* kDensityUpdateByEvolveDoc = R"doc(
Evolve the density matrix and update the internal data in place.

Parameters
----------
circuit : QCircuit
    The quantum circuit to apply.

Returns
-------
DensityMatrix
    A reference to this DensityMatrix after evolution.
            )doc";

constexpr const char* kDensityIsValidDoc = R"doc(
Check whether the density matrix is a valid quantum state.

A valid density matrix must be Hermitian, positive-semidefinite,
and have trace equal to 1.

Returns
-------
bool
            )doc";

// Bound straight to DensityMatrix::to_statevector, so what it gives for a mixed state is decided
// by that member.
constexpr const char* kToStatevectorDoc = R"doc(
Convert the density matrix to a state vector.

This method assumes the density matrix represents a pure state.
The result may not be physically meaningful for mixed states.

Returns
-------
list of complex
            )doc";

// The names row_idx and col_idx match the py::arg names, unlike Matrix.at, which uses rowIdx and
// colIdx.
constexpr const char* kDensityAtDoc = R"doc(
Get the matrix element at the given row and column indices.

Parameters
----------
row_idx : int
    Row index.
col_idx : int
    Column index.

Returns
-------
complex
            )doc";

constexpr const char* kDensityEqDoc = R"doc(
Check whether two DensityMatrix objects have equal internal data.

Parameters
----------
other : DensityMatrix
    The DensityMatrix to compare against.

Returns
-------
bool
    True if both objects are equal.
            )doc";

constexpr const char* kDensityDimDoc = R"doc(
Return the dimension of the density matrix.

Returns
-------
int
            )doc";

// ---------------------------------------------------------------------------
// StateVector

constexpr const char* kStateVectorDoc = R"doc(
State-vector quantum state.

``StateVector`` stores amplitudes of a pure quantum state. It can be
constructed from dense amplitude data, sparse index-amplitude data, or by
copying another state vector, then evolved through quantum circuits.

Examples
--------
>>> from vezoreri3.stateops import StateVector
>>> psi = StateVector([1.0 + 0.0j, 0.0 + 0.0j])
        )doc";

// The StateVector docstrings follow its overloads in order: default, copy, index map, list, array,
// qubit count.
constexpr const char* kVectorInitDefaultDoc = R"doc(
Construct a default state vector for a single-qubit system in the
all-zeros state.
        )doc";

constexpr const char* kVectorInitCopyDoc = R"doc(
Construct a StateVector from another StateVector.

Parameters
----------
other : StateVector
        )doc";

// The dict is converted to a std::map, so amplitudes reach the constructor sorted by index
// whatever the dict's insertion order; for example, {3: 1j, 0: 0.5} arrives as index 0 and then
// index 3.
constexpr const char* kVectorInitDictDoc = R"doc(
Construct a state vector from a dictionary of index-amplitude pairs.

Parameters
----------
data : dict of int to complex
        )doc";

constexpr const char* kVectorInitListDoc = R"doc(
Construct a state vector from a list of complex amplitudes.

Parameters
----------
data : list of complex
        )doc";

// Used by the DenseColumn constructor, which comes after the list overload in the order of tries.
constexpr const char* kVectorInitArrayDoc = R"doc(
Construct a state vector from a complex array.

Parameters
----------
data : numpy.ndarray
        )doc";

constexpr const char* kVectorInitQubitsDoc = R"doc(
Construct a state vector for a multi-qubit system in the all-zeros state.

Parameters
----------
qbit_total : int
    The total number of qubits in the quantum system.
        )doc";

// Bound through vector_to_ndarray, which __str__ also uses, so printing and ndarray() show the
// same amplitudes.
constexpr const char* kVectorNdarrayDoc = R"doc(
Return the internal data as a NumPy ndarray.

Returns
-------
numpy.ndarray
        )doc";

constexpr const char* kVectorPurityDoc = R"doc(
Return the purity of the state vector.

For a pure state the purity is always 1.

Returns
-------
complex
        )doc";

constexpr const char* kVectorEvolveDoc = R"doc(
Evolve the state vector through a quantum circuit.

The internal data of the original StateVector is not modified.

Parameters
----------
circuit : QCircuit
    The quantum circuit to apply.

Returns
-------
StateVector
    A new StateVector representing the evolved state.
        )doc";

// As for DensityMatrix, the result is a copy taken after the receiver has been updated in place.
constexpr const char* kVectorUpdateByEvolveDoc = R"doc(
Evolve the state vector and update the internal data in place.

Parameters
----------
circuit : QCircuit
    The quantum circuit to apply.

Returns
-------
StateVector
    A reference to this StateVector after evolution.
        )doc";

constexpr const char* kVectorIsValidDoc = R"doc(
Check whether the state vector is a valid quantum state.

Returns
-------
bool
    True if the state vector is valid.
        )doc";

constexpr const char* kGetDensityMatrixDoc = R"doc(
Return the density matrix corresponding to this state vector.

Returns
-------
DensityMatrix
        )doc";

constexpr const char* kVectorAtDoc = R"doc(
Get the amplitude at the given index.

Parameters
----------
idx : int
    The index of the element.

Returns
-------
complex
        )doc";

constexpr const char* kVectorEqDoc = R"doc(
Check whether two StateVector objects have equal internal data.

Parameters
----------
other : StateVector
    The StateVector to compare against.

Returns
-------
bool
    True if both objects are equal.
         )doc";

constexpr const char* kVectorDimDoc = R"doc(
Return the dimension of the state vector.

Returns
-------
int
        )doc";

// Evolves the receiver in place and returns a copy of it as a new object: pybind11
// would hand back the receiver's own Python object for the reference the library returns.
template <class Evolved>
Evolved update_by_evolve(Evolved& self, const QCircuit& circuit) {
    // The library's update_by_evolve changes self first, and returning Evolved by value then
    // copies the updated object, so a later update on the result leaves the receiver unchanged.
    return self.update_by_evolve(circuit);
}

// Each lambda constructor returns its object by value, and pybind11 moves that value into the new
// Python instance.
void register_density_matrix(py::module_& module) {
    // pybind11 makes one pass over these overloads without implicit conversions and then a second
    // pass with them, so an argument that loads exactly in a later overload can win over one that
    // only loads by converting in an earlier overload.
    py::class_<DensityMatrix>(module, "DensityMatrix", kDensityMatrixDoc)
        .def(py::init<>(), kDensityInitDefaultDoc)
        .def(py::init<const DensityMatrix&>(), py::arg("other"), kDensityInitCopyDoc)
        .def(py::init([](const ComplexRows& data) {
                 // When ComplexRows holds no block, its nested rows in value go to the plain
                 // constructor; otherwise block_view() hands from_full_rows the rows as one block.
                 if (!data.block) return DensityMatrix(data.value);
                 return DensityMatrix::from_full_rows(data.block_view());
             }),
             py::arg("data"), kDensityInitRowsDoc)
        .def(py::init([](const DenseMatrix& data) { return DensityMatrix(data.value); }),
             py::arg("data"), kDensityInitArrayDoc)
        .def(py::init<std::uint64_t>(), py::arg("qbit_total"), kDensityInitQubitsDoc)
        .def(py::init([](const StateVector& other) { return DensityMatrix(other); }),
             py::arg("other"), kDensityInitStateVectorDoc)
        .def("ndarray", [](const DensityMatrix& self) { return matrix_to_ndarray(self); },
             kDensityNdarrayDoc)
        .def("purity", &DensityMatrix::purity, kDensityPurityDoc)
        .def("evolve", &DensityMatrix::evolve, py::arg("circuit"), kDensityEvolveDoc)
        .def("update_by_evolve", &update_by_evolve<DensityMatrix>, py::arg("circuit"),
             kDensityUpdateByEvolveDoc)
        .def("is_valid", &DensityMatrix::is_valid, kDensityIsValidDoc)
        .def("to_statevector", &DensityMatrix::to_statevector, kToStatevectorDoc)
        .def(
            "at",
            [](const DensityMatrix& self, std::uint64_t row, std::uint64_t col) {
                // The indices arrive as unsigned 64-bit integers and pass unchanged to
                // DensityMatrix::at, so any bounds check belongs to that member.
                return self.at(row, col);
            },
            py::arg("row_idx"), py::arg("col_idx"), kDensityAtDoc)
        .def(
            "__eq__",
            [](const DensityMatrix& self, const DensityMatrix& other) { return self == other; },
            py::arg("other"), py::is_operator(), kDensityEqDoc)
        .def("__str__",
             [](const DensityMatrix& self) { return array_to_str(matrix_to_ndarray(self)); })
        .def("dim", [](const DensityMatrix& self) { return self.dim(); }, kDensityDimDoc);
}

void register_state_vector(py::module_& module) {
    using IndexedAmplitudes = std::map<std::uint64_t, Complex>;
    // The copy constructor comes before every container form, so a StateVector argument is copied
    // by the second overload before any dict, list or array form is tried.
    py::class_<StateVector>(module, "StateVector", kStateVectorDoc)
        .def(py::init<>(), kVectorInitDefaultDoc)
        .def(py::init<const StateVector&>(), py::arg("other"), kVectorInitCopyDoc)
        .def(py::init<const IndexedAmplitudes&>(), py::arg("data"), kVectorInitDictDoc)
        .def(py::init([](const ComplexList& data) {
                 // view() gives contiguous amplitudes, and the constructor reads size() of them
                 // starting at data(); a list of four amplitudes passes a pointer to four values
                 // and the count 4.
                 const auto amplitudes = data.view();
                 return StateVector(amplitudes.data(), amplitudes.size());
             }),
             py::arg("data"), kVectorInitListDoc)
        .def(py::init([](const DenseColumn& data) { return StateVector(data.value); }),
             py::arg("data"), kVectorInitArrayDoc)
        .def(py::init<std::uint64_t>(), py::arg("qbit_total"), kVectorInitQubitsDoc)
        .def("ndarray", [](const StateVector& self) { return vector_to_ndarray(self); },
             kVectorNdarrayDoc)
        .def("purity", &StateVector::purity, kVectorPurityDoc)
        .def("evolve", &StateVector::evolve, py::arg("circuit"), kVectorEvolveDoc)
        .def("update_by_evolve", &update_by_evolve<StateVector>, py::arg("circuit"), kVectorUpdateByEvolveDoc)
        .def("is_valid", &StateVector::is_valid, kVectorIsValidDoc)
        .def(
            "get_density_matrix",
            [](const StateVector& self) { return self.get_density_matrix(); },
            kGetDensityMatrixDoc)
        .def(
            "at", [](const StateVector& self, std::uint64_t idx) { return self.at(idx); },
            py::arg("idx"), kVectorAtDoc)
        .def(
            "__eq__",
            [](const StateVector& self, const StateVector& other) { return self == other; },
            py::arg("other"), py::is_operator(), kVectorEqDoc)
        .def("__str__",
             [](const StateVector& self) { return array_to_str(vector_to_ndarray(self)); })
        .def("dim", [](const StateVector& self) { return self.dim(); }, kVectorDimDoc);
}

}  // namespace

// DensityMatrix is registered first, so StateVector is not yet a known class when the signature of
// DensityMatrix's StateVector constructor is generated, while StateVector's get_density_matrix can
// already name DensityMatrix.
void register_states(py::module_& module) {
    register_density_matrix(module);
    register_state_vector(module);
}

}  // namespace Zezira3::Bindings
