// The channel base QuantumChannel and the matrix representations Chi, Choi, SuperOp and
// PTM. Each has one __init__ overload per channel class (the copy for its own type), and
// no Python base class: the library's inheritance is not declared to Python.
#include "ChannelMethods.h"
#include "Registrations.h"

namespace py = pybind11;

namespace Zezira3::Bindings {
namespace {

using StateKit::Chi;
using StateKit::Choi;
using StateKit::Kraus;
using StateKit::PTM;
using StateKit::QuantumChannel;
using StateKit::SuperOp;

// A raw literal is stored exactly as written: a leading line break, the body, a line break and
// eight blanks. This is the shape docstring() gives member docstrings, which end in twelve blanks
// instead.
constexpr const char* kQuantumChannelDoc = R"doc(
Base type for quantum-channel representations.

Quantum channels describe physical or logical transformations of quantum
states, from unitary evolution to noisy operations. The concrete
representations are ``Kraus``, ``Choi``, ``Chi``, ``SuperOp`` and ``PTM``.
        )doc";

constexpr const char* kChiDoc = R"doc(
Chi-matrix representation of a quantum channel.

``Chi`` expresses a channel in an operator basis, which is useful for
process characterization and for comparing channels. It can be constructed
from ``Choi``, ``PTM``, ``SuperOp`` or ``Kraus`` objects.
        )doc";

constexpr const char* kChoiDoc = R"doc(
Choi-matrix representation of a quantum channel.

``Choi`` maps a channel to a matrix by the Choi-Jamiolkowski isomorphism.
It is used to validate complete positivity and to convert between
representations.
        )doc";

constexpr const char* kSuperOpDoc = R"doc(
Superoperator matrix representation of a quantum channel.

``SuperOp`` represents a channel as a linear map on vectorized states or
density matrices, for composition, conversion and inspection.
        )doc";

constexpr const char* kPTMDoc = R"doc(
Pauli transfer matrix representation of a quantum channel.

``PTM`` describes how a channel transforms the Pauli-basis components of a
state, which suits noise analysis, benchmarking and comparison in a
physically interpretable basis.
        )doc";

// Never instantiated from Python, so its holder never deletes (the library base has no
// public destructor).
using QuantumChannelClass = py::class_<QuantumChannel, std::unique_ptr<QuantumChannel, py::nodelete>>;

void register_chi(py::module_& module) {
    // pybind11 tries __init__ overloads in the order they are defined and lists them in that order
    // in the help text; Chi puts its copy first, while Choi starts with Kraus and SuperOp and PTM
    // start with Choi.
    py::class_<Chi> cls(module, "Chi", kChiDoc);
    def_init_from<Chi, Chi>(cls);
    def_init_from<Chi, Choi>(cls);
    def_init_from<Chi, PTM>(cls);
    def_init_from<Chi, SuperOp>(cls);
    def_init_from<Chi, Kraus>(cls);
    def_evolve<Chi>(cls);
    def_eq<Chi>(cls);
    // With -1, Chi's get_input_dim and get_output_dim docstrings end with a bare line break,
    // without the closing indentation the other three classes get.
    def_dimensions<Chi>(cls, -1);
    def_matrix_export<Chi>(cls);
}

// Every register_ function adds the same five groups from ChannelMethods.h. Only the order of
// constructor sources, the order of evolve and __eq__, and the arguments given to def_dimensions
// and def_eq differ.
void register_choi(py::module_& module) {
    py::class_<Choi> cls(module, "Choi", kChoiDoc);
    def_init_from<Choi, Kraus>(cls);
    def_init_from<Choi, Choi>(cls);
    def_init_from<Choi, PTM>(cls);
    def_init_from<Choi, Chi>(cls);
    def_init_from<Choi, SuperOp>(cls);
    def_eq<Choi>(cls);
    def_evolve<Choi>(cls);
    def_dimensions<Choi>(cls);
    def_matrix_export<Choi>(cls);
}

void register_superop(py::module_& module) {
    py::class_<SuperOp> cls(module, "SuperOp", kSuperOpDoc);
    def_init_from<SuperOp, Choi>(cls);
    def_init_from<SuperOp, SuperOp>(cls);
    def_init_from<SuperOp, Chi>(cls);
    def_init_from<SuperOp, PTM>(cls);
    def_init_from<SuperOp, Kraus>(cls);
    def_evolve<SuperOp>(cls);
    def_eq<SuperOp>(cls);
    def_dimensions<SuperOp>(cls);
    def_matrix_export<SuperOp>(cls);
}

void register_ptm(py::module_& module) {
    py::class_<PTM> cls(module, "PTM", kPTMDoc);
    def_init_from<PTM, Choi>(cls);
    def_init_from<PTM, PTM>(cls);
    def_init_from<PTM, Chi>(cls);
    def_init_from<PTM, SuperOp>(cls);
    def_init_from<PTM, Kraus>(cls);
    def_evolve<PTM>(cls);
    // PTM's __eq__ names its parameter state, so a keyword call is written p.__eq__(state=q), and
    // its docstring reads "state : PTM".
    def_eq<PTM>(cls, "state");
    def_dimensions<PTM>(cls);
    def_matrix_export<PTM>(cls);
}

}  // namespace

void register_channels(py::module_& module) {
    // A temporary is enough, because the type stays registered in the module after this object
    // goes. It gets no __init__, so Python cannot construct a QuantumChannel directly.
    QuantumChannelClass(module, "QuantumChannel", kQuantumChannelDoc);
    register_chi(module);
    register_choi(module);
    register_superop(module);
    register_ptm(module);
}

}  // namespace Zezira3::Bindings
