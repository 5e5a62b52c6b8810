// The Kraus class: built from operators (Matrix objects or NumPy arrays), from the
// other channel classes or by copy, and extended operator by operator.
#include "ChannelMethods.h"
#include "Registrations.h"

#include <utility>
#include <vector>

namespace py = pybind11;

namespace Zezira3::Bindings {

// A list of operators given as arrays. A NumPy array (or a memoryview, which NumPy reads
// as one) counts as such a list only along a third dimension: a 1-D or 2-D array is a
// single operator, for the single-operator constructor.
struct OperatorArrays {
    // Filled only by the caster below, by moving each loaded operator's matrix in, so the
    // operators keep the order of the Python sequence or of the array's first axis.
    std::vector<Eigen::MatrixXcd> value;
};

}  // namespace Zezira3::Bindings

namespace pybind11::detail {

// Lets a bound function take OperatorArrays directly; it is the parameter type of the
// list-of-arrays and pair-of-arrays Kraus constructors below.
template <>
struct type_caster<Zezira3::Bindings::OperatorArrays> {
    using ListCaster = bounded_list_caster<std::vector<Zezira3::Bindings::DenseMatrix>>;
    // The signature text is borrowed from the list caster, so generated signatures show the same
    // list type that a list of DenseMatrix would.
    PYBIND11_TYPE_CASTER(Zezira3::Bindings::OperatorArrays, ListCaster::name);

    bool load(handle src, bool convert) {
        // Returning false lets pybind11 move on to the next overload, so a 2-D operator array such
        // as one of shape (2, 2) reaches the single-operator constructor instead of being read as
        // a sequence of its rows.
        if (isinstance<array>(src) && reinterpret_borrow<array>(src).ndim() != 3) return false;
        // A memoryview is not a NumPy array, so its dimension count is read from the buffer it
        // exports, and the same three-dimension rule applies.
        if (PyMemoryView_Check(src.ptr()) && PyMemoryView_GET_BUFFER(src.ptr())->ndim != 3) return false;
        ListCaster operators;
        // Any element that fails to load as DenseMatrix fails the whole argument and leaves value
        // untouched; a 3-D array of shape (4, 2, 2) is read along its first axis as four 2x2
        // operators.
        if (!operators.load(src, convert)) return false;
        // Cleared first so that value holds only the operators of this load.
        value.value.clear();
        for (auto& op : static_cast<std::vector<Zezira3::Bindings::DenseMatrix>&>(operators)) {
            // Moved rather than copied, since the temporary list caster is discarded when load
            // returns.
            value.value.push_back(std::move(op.value));
        }
        return true;
    }
};

}  // namespace pybind11::detail

namespace Zezira3::Bindings {
namespace {

using StateKit::Chi;
using StateKit::Choi;
using StateKit::CMatrix;
using StateKit::Kraus;
using StateKit::PTM;
using StateKit::SuperOp;
using Matrices = std::vector<CMatrix>;

constexpr const char* kKrausDoc = R"doc(
Kraus-operator representation of a quantum channel.

``Kraus`` stores one or more operators that define a completely positive
quantum operation. It is a natural form for noisy processes such as
damping, dephasing and custom operator-sum channels.
        )doc";

constexpr const char* kInitEmptyDoc = R"doc(
Construct an empty Kraus object with no operators.
            )doc";

constexpr const char* kInitLeftMatricesDoc = R"doc(
Construct a Kraus object from a list of left operators.

The left operator list is set from the input; the right operator
list is empty.

Parameters
----------
left : list of Matrix
    A list of 2D complex matrices representing the Kraus operators.
            )doc";

constexpr const char* kInitLeftArraysDoc = R"doc(
Construct a Kraus object from a list of left operators.

The left operator list is set from the input; the right operator
list is empty.

Parameters
----------
left : list of numpy.ndarray
    A list of 2D complex matrices representing the Kraus operators.
            )doc";

constexpr const char* kInitPairMatricesDoc = R"doc(
Construct a Kraus object from left and right operator lists.

Parameters
----------
left : list of Matrix
    A list of 2D complex matrices for the left operator list.
right : list of Matrix
    A list of 2D complex matrices for the right operator list.
            )doc";

constexpr const char* kInitPairArraysDoc = R"doc(
Construct a Kraus object from left and right operator lists.

Parameters
----------
left : list of numpy.ndarray
    A list of 2D complex matrices for the left operator list.
right : list of numpy.ndarray
    A list of 2D complex matrices for the right operator list.
            )doc";

constexpr const char* kInitArrayDoc = R"doc(
Construct a Kraus object from a single operator.

The left operator list is set from the input; the right operator
list is empty.

Parameters
----------
matrix : numpy.ndarray
    A single 2D complex matrix representing the Kraus operator.
            )doc";

constexpr const char* kInitMatrixDoc = R"doc(
Construct a Kraus object from a single operator.

The left operator list is set from the input; the right operator
list is empty.

Parameters
----------
matrix : Matrix
    A single 2D complex matrix representing the Kraus operator.
            )doc";

constexpr const char* kLeftDoc = R"doc(
Return the list of left operators in this Kraus representation.

Returns
-------
list of Matrix
            )doc";

constexpr const char* kRightDoc = R"doc(
Return the list of right operators in this Kraus representation.

Returns
-------
list of Matrix
            )doc";

constexpr const char* kClearDoc = R"doc(
Remove all operators from this Kraus object.
            )doc";

constexpr const char* kAppendDoc = R"doc(
Append the operators from another Kraus object.

Parameters
----------
other : Kraus
    The Kraus object whose operators will be appended.
            )doc";

constexpr const char* kLeftPushMatrixDoc = R"doc(
Add a matrix to the end of the left operator list.

Parameters
----------
val : Matrix
    The operator matrix to add.
            )doc";

constexpr const char* kLeftPushArrayDoc = R"doc(
Add a matrix to the end of the left operator list.

Parameters
----------
val : numpy.ndarray
    The operator matrix to add.
            )doc";

constexpr const char* kRightPushMatrixDoc = R"doc(
Add a matrix to the end of the right operator list.

Parameters
----------
val : Matrix
    The operator matrix to add.
            )doc";

constexpr const char* kRightPushArrayDoc = R"doc(
Add a matrix to the end of the right operator list.

Parameters
----------
val : numpy.ndarray
    The operator matrix to add.
            )doc";

// left_push_back or right_push_back, from a Matrix and from an array.
void def_push_back(py::class_<Kraus>& cls, const char* name, bool right,
                   const char* matrix_doc, const char* array_doc) {
    // Two overloads share one name and are tried in order: a Matrix argument matches the first,
    // and an array falls through to the second, where matrix_from_ndarray converts it. The
    // captured flag becomes push_back's second argument; the calls below pass false for the left
    // list and true for the right.
    cls.def(
           name, [right](Kraus& self, const CMatrix& val) { self.push_back(val, right); },
           py::arg("val"), matrix_doc)
        .def(
            name,
            [right](Kraus& self, const DenseMatrix& val) {
                self.push_back(matrix_from_ndarray(val), right);
            },
            py::arg("val"), array_doc);
}

}  // namespace

void register_kraus(py::module_& module) {
    py::class_<Kraus> cls(module, "Kraus", kKrausDoc);
    // Overloads are tried in this order. Because OperatorArrays rejects 1-D and 2-D arrays,
    // Kraus(np.eye(2)) passes over the array-list constructor and lands on the DenseMatrix one,
    // while a stacked array of two 2x2 operators gives a left list of two.
    cls.def(py::init<>(), kInitEmptyDoc)
        .def(py::init([](const Matrices& left) { return Kraus(left); }), py::arg("left"),
             kInitLeftMatricesDoc)
        .def(py::init([](const OperatorArrays& left) { return Kraus(left.value); }),
             py::arg("left"), kInitLeftArraysDoc)
        .def(py::init([](const Matrices& left, const Matrices& right) {
                 return Kraus(left, right);
             }),
             py::arg("left"), py::arg("right"), kInitPairMatricesDoc)
        .def(py::init([](const OperatorArrays& left, const OperatorArrays& right) {
                 // Each argument is loaded separately by the OperatorArrays caster, so each must
                 // be a 3-D array or a sequence of operator arrays.
                 return Kraus(left.value, right.value);
             }),
             py::arg("left"), py::arg("right"), kInitPairArraysDoc)
        .def(py::init([](const DenseMatrix& matrix) { return Kraus(matrix.value); }),
             py::arg("matrix"), kInitArrayDoc)
        .def(py::init([](CMatrix matrix) { return Kraus(matrix); }), py::arg("matrix"),
             kInitMatrixDoc);
    // Conversions from the other channel representations are added after the direct constructors,
    // so overload resolution tries them later.
    def_init_from<Kraus, Choi>(cls);
    def_init_from<Kraus, Chi>(cls);
    def_init_from<Kraus, SuperOp>(cls);
    def_init_from<Kraus, PTM>(cls);
    // Kraus from Kraus serves as the copy constructor.
    def_init_from<Kraus, Kraus>(cls);

    // The Python string form always calls to_string with true.
    cls.def("__str__", [](const Kraus& self) { return self.to_string(true); });
    // Equality, evolve and the dimension getters come from the shared templates in
    // ChannelMethods.h.
    def_eq<Kraus>(cls);
    def_evolve<Kraus>(cls);
    def_dimensions<Kraus>(cls);
    cls.def("left", &Kraus::left, kLeftDoc)
        .def("right", &Kraus::right, kRightDoc)
        .def("clear", &Kraus::clear, kClearDoc)
        .def(
            "append",
            [](Kraus& self, const Kraus& other) {
                // The Kraus overload of push_back adds other's operators, and its result is
                // returned to Python unchanged.
                return self.push_back(other);
            },
            py::arg("other"), kAppendDoc);
    def_push_back(cls, "left_push_back", false, kLeftPushMatrixDoc, kLeftPushArrayDoc);
    def_push_back(cls, "right_push_back", true, kRightPushMatrixDoc, kRightPushArrayDoc);
}

}  // namespace Zezira3::Bindings
