#pragma once

#include "StateKit/QuantumChannel.h"

#include <string>
#include <vector>

namespace Zezira3::StateKit {

// The operator-sum form rho -> sum_i L_i rho L_i^dagger, or, when a right list of as
// many operators is given, the pair form rho -> sum_i L_i rho R_i^dagger. Every
// operator of both lists is d_out x d_in. The only representation built from
// operators and extended after construction.
class Kraus final : public QuantumChannel {
public:
    // No operators, d_out = d_in = 0.
    Kraus();
    // One left operator.
    explicit Kraus(const CMatrix& op);
    explicit Kraus(const Dense& op);
    // Every constructor from operators and push_back refuse an operator with a NaN or
    // infinite entry (std::invalid_argument "Kraus left operator 1: element (0, 1) is
    // not a finite number.").
    //
    // The left operators, in order. Refuses operators whose dimensions differ from the
    // first one's (std::runtime_error naming the operator).
    explicit Kraus(const std::vector<CMatrix>& left);
    explicit Kraus(const std::vector<Dense>& left);
    // The pair form. The right list is taken only when it has as many operators as the
    // left list (and at least one); otherwise it is ignored. Refuses operators of
    // other dimensions as above.
    Kraus(const std::vector<CMatrix>& left, const std::vector<CMatrix>& right);
    Kraus(const std::vector<Dense>& left, const std::vector<Dense>& right);
    // Any representation converted to operators through its Choi matrix J: eigenvectors
    // of a Hermitian J (eigenvalues of modulus up to 1e-4 dropped; a negative eigenvalue
    // below -1e-4 gives one zero operator), operator pairs from the singular value
    // decomposition of any other. Hermitian, and the 1e-4, within 1e-4 or J's rounding,
    // 1e-12 f max|J_ij| for a side f, where that is more (elements beyond 1e8 / f). J is
    // decomposed scaled by a power of four, so the operators of a finite representation
    // are finite, however large.
    explicit Kraus(const QuantumChannel& other);
    Kraus(const Kraus&) = default;
    Kraus(Kraus&&) = default;
    Kraus& operator=(const Kraus&) = default;
    Kraus& operator=(Kraus&&) = default;

    // Appends `op` to the left list (right false) or the right list (right true). The
    // first operator of an empty channel sets its dimensions; any other must match them
    // (std::runtime_error otherwise, nothing appended). Returns true.
    bool push_back(const CMatrix& op, bool right);
    // Appends the operators of `other`, which must have the same dimensions, so that the
    // result is the sum of the two maps: when either side is in pair form, a plain
    // side's operators enter as pairs (L, L). `other` may be this channel. Returns true.
    bool push_back(const Kraus& other);
    // No operators, d_out = d_in = 0.
    void clear();

    // "Kraus:[" around "Kraus_left:[...]" and "Kraus_right:[...]", each operator as
    // Matrix::to_string; multi-line when `newline` is set.
    std::string to_string(bool newline) const;

    DensityMatrix evolve(const State& state) const override;

private:
    // Appends the operators of the channel whose Choi matrix is the value of `choi`.
    void _kraus_from_choi(ScaledDense choi);
    // Throws unless every operator is d_out x d_in.
    void require_dimensions(const std::vector<CMatrix>& ops, const char* list) const;
};

}  // namespace Zezira3::StateKit
