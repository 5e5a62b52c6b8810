/*
 * Builds the Python members that the channel classes share, with docstrings put together at
 * registration time from the names and descriptions that ChannelText gives each class. Each def_
 * helper takes a pybind11 class object and adds one group of members to it. docstring() gives each
 * text the same stored shape, so these helpers' help output lines up with the raw class
 * docstrings.
 */
#pragma once

// What the five channel classes share in Python: their docstrings and the
// registrations of their constructors from other channels, evolve, __eq__, the
// dimension getters and the NumPy export.
#include "Conversions.h"

#include "StateKit/Chi.h"
#include "StateKit/Choi.h"
#include "StateKit/DensityMatrix.h"
#include "StateKit/Kraus.h"
#include "StateKit/PTM.h"
#include "StateKit/StateVector.h"
#include "StateKit/SuperOp.h"

#include <string>
#include <string_view>

namespace Zezira3::Bindings {

// How docstrings name each channel class.
template <class Channel>
struct ChannelText;

// long_name is read only for a copy constructor's parameter text, and description only for a
// conversion's parameter text; long_name differs from name only for PTM.
template <>
struct ChannelText<StateKit::Chi> {
    static constexpr const char* name = "Chi";
    static constexpr const char* description = "A Chi quantum channel representation.";
    static constexpr const char* long_name = "Chi";
};

template <>
struct ChannelText<StateKit::Choi> {
    static constexpr const char* name = "Choi";
    static constexpr const char* description = "A Choi quantum channel representation.";
    static constexpr const char* long_name = "Choi";
};

template <>
struct ChannelText<StateKit::SuperOp> {
    static constexpr const char* name = "SuperOp";
    static constexpr const char* description = "A superoperator quantum channel representation.";
    static constexpr const char* long_name = "SuperOp";
};

template <>
struct ChannelText<StateKit::PTM> {
    static constexpr const char* name = "PTM";
    static constexpr const char* description =
        "A Pauli Transfer Matrix quantum channel representation.";
    static constexpr const char* long_name = "Pauli Transfer Matrix";
};

template <>
struct ChannelText<StateKit::Kraus> {
    static constexpr const char* name = "Kraus";
    static constexpr const char* description = "A Kraus quantum channel representation.";
    static constexpr const char* long_name = "Kraus";
};

// The indentation of the closing quote that every channel docstring ends with.
inline constexpr int kMemberIndent = 12;

// A docstring as stored: a leading line break, the body, a line break and `indent`
// blanks.
inline std::string docstring(std::string_view body, int indent = kMemberIndent) {
    // Example: the body "Return x." with the default indent gives "\nReturn x.\n" followed by
    // twelve blanks.
    return "\n" + std::string(body) + "\n" + std::string(static_cast<std::size_t>(indent), ' ');
}

// Channel from `other`: the copy constructor for the class's own type, the
// conversion by representation for any other.
template <class Channel, class Source, class Class>
void def_init_from(Class& cls) {
    using Target = ChannelText<Channel>;
    using From = ChannelText<Source>;
    constexpr bool copy = std::is_same_v<Channel, Source>;
    // Example: def_init_from<Chi, Choi> reads "Construct a Chi representation from a Choi object."
    // with the parameter text "A Choi quantum channel representation.", while def_init_from<PTM,
    // PTM> reads "from another PTM object." and "An existing Pauli Transfer Matrix quantum channel
    // representation."
    const std::string body =
        std::string("Construct a ") + Target::name + " representation from " +
        (copy ? "another " : "a ") + From::name + " object.\n\n" +
        "Parameters\n----------\nother : " + From::name + "\n    " +
        (copy ? std::string("An existing ") + Target::long_name +
                    " quantum channel representation."
              : std::string(From::description));
    // The new object is built by value with the library's constructor that takes a Source, which
    // is the copy constructor when copy holds; arg("other") lets callers pass the source by
    // keyword.
    cls.def(pybind11::init([](const Source& other) { return Channel(other); }),
            pybind11::arg("other"), docstring(body).c_str());
}

template <class Channel, class Class>
void def_evolve(Class& cls) {
    // Both overloads share one name: pybind11 tries the DensityMatrix one first and falls back to
    // the StateVector one. Both docstrings give DensityMatrix as the result.
    cls.def(
           "evolve",
           [](const Channel& self, const StateKit::DensityMatrix& state) {
               return self.evolve(state);
           },
           pybind11::arg("state"),
           docstring("Evolve a density matrix through this quantum channel.\n\n"
                     "Parameters\n----------\nstate : DensityMatrix\n"
                     "    The input quantum state as a density matrix.\n\n"
                     "Returns\n-------\nDensityMatrix")
               .c_str())
        .def(
            "evolve",
            [](const Channel& self, const StateKit::StateVector& state) {
                return self.evolve(state);
            },
            pybind11::arg("state"),
            docstring("Evolve a state vector through this quantum channel.\n\n"
                      "Parameters\n----------\nstate : StateVector\n"
                      "    The input quantum state as a state vector.\n\n"
                      "Returns\n-------\nDensityMatrix")
                .c_str());
}

template <class Channel, class Class>
void def_eq(Class& cls, const char* parameter = "other") {
    const std::string name = ChannelText<Channel>::name;
    const std::string body = "Check whether two " + name + " objects have equal internal data.\n\n"
                             "Parameters\n----------\n" + parameter + " : " + name + "\n"
                             "    The " + name + " object to compare against.\n\n"
                             "Returns\n-------\nbool\n    True if both objects are equal.";
    // is_operator makes pybind11 return NotImplemented when the other operand is no Channel, so
    // Python falls back to its own comparison instead of raising TypeError.
    cls.def(
        "__eq__", [](const Channel& self, const Channel& other) { return self == other; },
        pybind11::arg(parameter), pybind11::is_operator(), docstring(body).c_str());
}

// get_input_dim and get_output_dim; `indent` < 0 ends their docstrings with the line
// break alone.
template <class Channel, class Class>
void def_dimensions(Class& cls, int indent = kMemberIndent) {
    // Example: an indent of -1 gives "\nReturn the input dimension of the quantum
    // channel.\n\nReturns\n-------\nint\n", with no trailing blanks; any other indent gets that
    // many blanks through docstring().
    const auto doc = [indent](const char* summary) {
        const std::string body = std::string(summary) + "\n\nReturns\n-------\nint";
        return indent < 0 ? "\n" + body + "\n" : docstring(body, indent);
    };
    cls.def("get_input_dim", &Channel::get_input_dim,
            doc("Return the input dimension of the quantum channel.").c_str())
        .def("get_output_dim", &Channel::get_output_dim,
             doc("Return the output dimension of the quantum channel.").c_str());
}

// ndarray and __str__ of the representation matrix.
template <class Channel, class Class>
void def_matrix_export(Class& cls) {
    // __str__ prints NumPy's str of the same array that ndarray returns, so each print first
    // builds a full copy of the matrix.
    cls.def(
           "ndarray", [](const Channel& self) { return matrix_to_ndarray(self); },
           pybind11::return_value_policy::move,
           docstring("Return the internal data as a NumPy ndarray.\n\n"
                     "Returns\n-------\nnumpy.ndarray")
               .c_str())
        .def("__str__", [](const Channel& self) { return array_to_str(matrix_to_ndarray(self)); });
}

}  // namespace Zezira3::Bindings
