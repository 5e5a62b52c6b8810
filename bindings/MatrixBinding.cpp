/*
 * Exposes the library's complex matrix type to Python as Matrix. Data comes in through
 * matrix_from_ndarray, which serves as the array constructor, and goes out through
 * matrix_to_ndarray, which also feeds array_to_str for the printed form. Every other method
 * forwards to a CMatrix member or operator. transpose and its short alias T share one docstring,
 * as do hermitian_conjugate and adjoint, so each pair documents the same call.
 */
#include "Conversions.h"
#include "Registrations.h"

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

using StateKit::CMatrix;

constexpr const char* kClassDoc = R"doc(
Complex matrix container used by quantum information classes.

``Matrix`` wraps Zezira3's internal complex matrix type and provides a
Python-facing ``ndarray`` conversion. It is accepted by channel and state
constructors that need explicit matrix data.

Notes
-----
For most Python workflows, a two-dimensional complex ``numpy.ndarray`` can
also be passed directly to constructors that expose NumPy overloads.
        )doc";

constexpr const char* kInitEmptyDoc = R"doc(
Construct an empty Matrix with no data.
            )doc";

constexpr const char* kInitArrayDoc = R"doc(
Construct a Matrix from a 2D complex array.

Parameters
----------
data : numpy.ndarray
            )doc";

constexpr const char* kNdarrayDoc = R"doc(
Return the internal data as a NumPy ndarray.

Returns
-------
numpy.ndarray
    A 2D array of complex numbers representing the matrix data.
            )doc";

constexpr const char* kRowTotalDoc = R"doc(
Return the number of rows in the matrix.

Returns
-------
int
            )doc";

constexpr const char* kColTotalDoc = R"doc(
Return the number of columns in the matrix.

Returns
-------
int
            )doc";

constexpr const char* kIsHermitianDoc = R"doc(
Check whether the matrix is Hermitian.

A matrix is Hermitian if it equals its own conjugate transpose.

Returns
-------
bool
    True if the matrix is Hermitian, False otherwise.
            )doc";

constexpr const char* kTransposeDoc = R"doc(
Return the transpose of the matrix.

Returns
-------
Matrix
            )doc";

constexpr const char* kAdjointDoc = R"doc(
Return the conjugate transpose (adjoint) of the matrix.

Returns
-------
Matrix
            )doc";

constexpr const char* kL2Doc = R"doc(
Return the L2 norm of the matrix.

For vectors this is the Euclidean norm; for general matrices this
is the largest singular value.

Returns
-------
complex
            )doc";

constexpr const char* kEqDoc = R"doc(
Check whether two Matrix objects have equal internal data.

Parameters
----------
other : Matrix
    The Matrix to compare against.

Returns
-------
bool
    True if both matrices have the same shape and element values.
            )doc";

// The parameter names here match the py::arg names rowIdx and colIdx, which Python keyword calls
// must use.
constexpr const char* kAtDoc = R"doc(
Get the matrix element at the given row and column indices.

Parameters
----------
rowIdx : int
    Row index.
colIdx : int
    Column index.

Returns
-------
complex
    The value of the element at the specified position.
            )doc";

}  // namespace

// The module definition calls this after register_functions and before the channel classes, so
// signatures generated later can name Matrix.
void register_matrix(py::module_& module) {
    // With py::is_operator, an __eq__ argument that does not load as a Matrix yields
    // NotImplemented instead of a TypeError, so Python falls back to its default comparison.
    py::class_<CMatrix>(module, "Matrix", kClassDoc)
        .def(py::init<>(), kInitEmptyDoc)
        .def(py::init(&matrix_from_ndarray),
             py::arg("data"), kInitArrayDoc)
        .def("ndarray", &matrix_to_ndarray, kNdarrayDoc)
        .def("row_total", &CMatrix::row_total, kRowTotalDoc)
        .def("col_total", &CMatrix::col_total, kColTotalDoc)
        .def("is_hermitian", &CMatrix::is_hermitian, kIsHermitianDoc)
        .def("transpose", &CMatrix::transpose, kTransposeDoc)
        .def("T", &CMatrix::T, kTransposeDoc)
        .def("hermitian_conjugate", &CMatrix::hermitian_conjugate, kAdjointDoc)
        .def("adjoint", &CMatrix::adjoint, kAdjointDoc)
        .def("L2", &CMatrix::L2, kL2Doc)
        .def(
            "__eq__", [](const CMatrix& self, const CMatrix& other) { return self == other; },
            py::arg("other"), py::is_operator(), kEqDoc)
        .def("__str__",
             [](const CMatrix& self) { return array_to_str(matrix_to_ndarray(self)); })
        .def(
            "at",
            [](const CMatrix& self, std::uint64_t row, std::uint64_t col) {
                // Row and column arrive as unsigned 64-bit integers and go straight to
                // CMatrix::at; any range check belongs to that method.
                return self.at(row, col);
            },
            py::arg("rowIdx"), py::arg("colIdx"), kAtDoc);
}

}  // namespace Zezira3::Bindings
