// The module's analysis functions: thin bindings of the library's fidelities and
// distances. Overloads are registered in the order Python's overload resolution tries
// them, so nested sequences reach the density-matrix forms before flat ones are tried.
#include "Conversions.h"
#include "DensityArgument.h"
#include "Registrations.h"

#include "StateKit/Analysis.h"
#include "StateKit/StateFidelity.h"

#include <fmt/format.h>

namespace py = pybind11;

namespace Zezira3::Bindings {

// The text of a key of a str-keyed distribution, viewed in an object that cannot change
// and held with it: a str, or a bytes (pybind11 takes both). A bytearray, which pybind11
// takes too, is copied into a bytes: the values converted after it may change or free
// its storage.
struct KeyText {
    pybind11::object holder;
    std::string_view text;
};

}  // namespace Zezira3::Bindings

namespace pybind11::detail {

template <>
struct type_caster<Zezira3::Bindings::KeyText> {
    PYBIND11_TYPE_CASTER(Zezira3::Bindings::KeyText, const_name("str"));

    bool load(handle src, bool convert) {
        auto holder = reinterpret_borrow<object>(src);
        if (PyByteArray_Check(src.ptr())) {
            holder = reinterpret_steal<object>(PyBytes_FromObject(src.ptr()));
            if (!holder) throw error_already_set();
        }
        make_caster<std::string_view> text;
        if (!text.load(holder, convert)) return false;
        value = {std::move(holder), cast_op<std::string_view>(text)};
        return true;
    }
};

// A dict[str, float] read as every mapping argument is read (BoundedMappings.h), into
// the library's distribution (the same keys and values accepted, the first of two equal
// keys kept), with the keys viewed in the key objects (KeyText) instead of copied: the
// caster holds them through the call, whatever converting a value does to the mapping.
template <>
struct type_caster<Zezira3::StateKit::KeyedDistribution> {
    using StringMapCaster = make_caster<std::unordered_map<std::string, double>>;
    PYBIND11_TYPE_CASTER(Zezira3::StateKit::KeyedDistribution, StringMapCaster::name);

    bool load(handle src, bool convert) {
        value = {};
        keys = list();
        if (PyDict_Check(src.ptr())) value.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(src.ptr())));
        return Zezira3::Bindings::read_mapping<Zezira3::Bindings::KeyText, double>(
            src, convert, [this](handle, Zezira3::Bindings::KeyText&& key, double number) {
                keys.append(key.holder);
                value.add(key.text, number);
            });
    }

private:
    list keys;  // the objects whose text the keys view
};

}  // namespace pybind11::detail

namespace Zezira3::Bindings {
namespace {

using Complex = std::complex<double>;
using Amplitudes = std::vector<Complex>;
using Rows = std::vector<std::vector<Complex>>;
using IntDistribution = std::unordered_map<std::int64_t, double>;
// str keys are read in place (the dicts keep them alive through the call).
using StrDistribution = StateKit::KeyedDistribution;

constexpr const char* kFidelityMatrixMatrixDoc = R"doc(
Calculate the fidelity between two density matrices.

Each matrix must be a two-dimensional square sequence. A flattened
density matrix is interpreted as a state vector, not as a matrix.
        )doc";

constexpr const char* kFidelityMatrixStateDoc = R"doc(
Calculate the fidelity between a density matrix and a state vector.
        )doc";

constexpr const char* kFidelityStateMatrixDoc = R"doc(
Calculate the fidelity between a state vector and a density matrix.
        )doc";

constexpr const char* kFidelityStateStateDoc = R"doc(
Calculate the fidelity between two state vectors.

Each input is a one-dimensional sequence of complex amplitudes. The
fidelity is ``abs(<state2|state1>) ** 2``.
        )doc";

// The Hellinger docstrings name the key type of their overload, "int" or "str".
constexpr const char* kHellingerDistanceDoc = R"doc(
Calculate the Hellinger distance between two probability distributions.

Parameters
----------
p : dict of {key} to float
    The first probability distribution, mapping event keys to
    probability values.  Values must be non-negative and sum to 1
    (within a tolerance of 1e-6).
q : dict of {key} to float
    The second probability distribution, mapping event keys to
    probability values.  Values must be non-negative and sum to 1
    (within a tolerance of 1e-6).

Returns
-------
float
    The Hellinger distance between the two distributions, in the
    range [0, 1].

Raises
------
RuntimeError
    If either distribution contains negative values or does not
    sum to 1 within the tolerance.

See Also
--------
hellinger_fidelity : Compute the Hellinger fidelity between two
    probability distributions.
        )doc";

constexpr const char* kHellingerFidelityDoc = R"doc(
Calculate the Hellinger fidelity between two probability distributions.

The Hellinger fidelity is derived from the Hellinger distance :math:`d_H`
as :math:`F_H = (1 - d_H^2)^2`.

Parameters
----------
p : dict of {key} to float
    The first probability distribution.
q : dict of {key} to float
    The second probability distribution.

Returns
-------
float
    The Hellinger fidelity between the two distributions, in the
    range [0, 1].

Raises
------
RuntimeError
    If either distribution contains negative values or does not
    sum to 1 within the tolerance.

See Also
--------
hellinger_distance : Compute the Hellinger distance between two
    probability distributions.
        )doc";

constexpr const char* kKLDiscreteDoc = R"doc(
Calculate the Kullback-Leibler divergence between two discrete probability distributions.

The KL divergence is defined as:

.. math::

    \mathrm{KL}(p \| q) = \sum_x p(x) \log \frac{p(x)}{q(x)}

Parameters
----------
p : list of float
    The first probability distribution.
q : list of float
    The second probability distribution.

Returns
-------
float
    The KL divergence between the two distributions.

Notes
-----
The KL divergence is not commutative, i.e.,
:math:`\mathrm{KL}(p \| q) \neq \mathrm{KL}(q \| p)`.
        )doc";

constexpr const char* kKLContinuousDoc = R"doc(
Calculate the KL divergence for continuous probability distributions.

The KL divergence is given by:

.. math::

    \mathrm{KL}(p \| q) = \int p(x) \log \frac{p(x)}{q(x)} \, dx

Parameters
----------
p_pdf : callable
    A function representing the probability distribution p(x).
q_pdf : callable
    A function representing the probability distribution q(x).
x_start : float
    The starting point of the integration domain.
x_end : float
    The end point of the integration domain.
dx : float, optional
    The step size for the numerical integration.  Default is 1e-4.

Returns
-------
float
    The calculated KL divergence.

Notes
-----
The KL divergence is not commutative, i.e.,
:math:`\mathrm{KL}(p \| q) \neq \mathrm{KL}(q \| p)`.
        )doc";

std::string with_key_type(const char* doc, const char* key) {
    return fmt::format(fmt::runtime(doc), fmt::arg("key", key));
}

// <psi|rho|psi> with the matrix read in place when it came as an array.
double pure_against_mixed(const ComplexList& state, const ComplexRows& matrix, bool validate) {
    if (matrix.block) return StateKit::state_fidelity(state.view(), matrix.block_view(), validate);
    return StateKit::state_fidelity(std::vector<std::complex<double>>(state.view().begin(), state.view().end()),
                          matrix.value, validate);
}

}  // namespace

void register_functions(py::module_& module) {
    using namespace StateKit;
    // NumPy arrays pass as lists at once rather than number by number (ComplexRows,
    // ComplexList); the overloads and their order are those of the library.
    module.def(
        "state_fidelity",
        [](const ComplexRows& matrix1, const ComplexRows& matrix2, bool validate) {
            return state_fidelity(matrix1.rows(), matrix2.rows(), validate);
        },
        py::arg("matrix1"), py::arg("matrix2"), py::arg("validate") = true,
        kFidelityMatrixMatrixDoc);
    module.def(
        "state_fidelity",
        [](const ComplexRows& matrix, const ComplexList& state, bool validate) {
            return pure_against_mixed(state, matrix, validate);
        },
        py::arg("matrix"), py::arg("state"), py::arg("validate") = true, kFidelityMatrixStateDoc);
    module.def(
        "state_fidelity",
        [](const ComplexList& state, const ComplexRows& matrix, bool validate) {
            return pure_against_mixed(state, matrix, validate);
        },
        py::arg("state"), py::arg("matrix"), py::arg("validate") = true, kFidelityStateMatrixDoc);
    module.def(
        "state_fidelity",
        [](const ComplexList& state1, const ComplexList& state2, bool validate) {
            return state_fidelity(state1.view(), state2.view(), validate);
        },
        py::arg("state1"), py::arg("state2"), py::arg("validate") = true, kFidelityStateStateDoc);

    module.def("hellinger_distance",
               py::overload_cast<IntDistribution, IntDistribution>(&hellinger_distance),
               py::arg("p"), py::arg("q"),
               with_key_type(kHellingerDistanceDoc, "int").c_str());
    module.def("hellinger_distance",
               py::overload_cast<StrDistribution, StrDistribution>(&hellinger_distance),
               py::arg("p"), py::arg("q"),
               with_key_type(kHellingerDistanceDoc, "str").c_str());
    module.def("hellinger_fidelity",
               py::overload_cast<IntDistribution, IntDistribution>(&hellinger_fidelity),
               py::arg("p"), py::arg("q"),
               with_key_type(kHellingerFidelityDoc, "int").c_str());
    module.def("hellinger_fidelity",
               py::overload_cast<StrDistribution, StrDistribution>(&hellinger_fidelity),
               py::arg("p"), py::arg("q"),
               with_key_type(kHellingerFidelityDoc, "str").c_str());

    // Arrays of numbers are read in place rather than number by number (RealList).
    module.def(
        "KL_divergence",
        [](const RealList& p, const RealList& q) { return KL_divergence(p.view(), q.view()); },
        py::arg("p"), py::arg("q"), kKLDiscreteDoc);
    module.def(
        "KL_divergence",
        [](const DensityArgument& p_pdf, const DensityArgument& q_pdf, double x_start, double x_end,
           double dx) {
            return KL_divergence(p_pdf.as_function("p_pdf"), q_pdf.as_function("q_pdf"), x_start,
                                 x_end, dx);
        },
        py::arg("p_pdf"), py::arg("q_pdf"), py::arg("x_start"), py::arg("x_end"),
        py::arg("dx") = 0.0001, kKLContinuousDoc);
}

}  // namespace Zezira3::Bindings
