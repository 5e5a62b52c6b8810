/*
 * Builds a square Unitary from a circuit's full matrix, sizing it to the matrix's rows before
 * handing over the dense storage, and returns its matrix part on request.
 */
#include "StateKit/Unitary.h"

#include "StateKit/CircuitUnitary.h"

#include <utility>

namespace Zezira3::StateKit {

Unitary::Unitary(const QCircuit& circuit, SystemType system_type) : State(system_type) {
    Dense u = circuit_unitary(circuit);
    const auto dim = static_cast<std::uint64_t>(u.rows());
    set_size(dim, dim);
    set_shape(MatrixShape::Square);
    assign_dense(std::move(u));  // taken as the storage, not copied
}

CMatrix Unitary::get_matrix() const {
    return static_cast<const CMatrix&>(*this);
}

}  // namespace Zezira3::StateKit
