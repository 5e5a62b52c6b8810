#pragma once

#include "StateKit/KeyedDistribution.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zezira3::StateKit {

// Distances between classical probability distributions. Failed checks of the values
// (negative, sums off 1 by more than 1e-6) throw std::runtime_error with the library's
// error layout; values that are not finite numbers and unusable arguments throw
// std::invalid_argument.

// sqrt(sum over keys of (sqrt p - sqrt q)^2) / sqrt 2, after renormalising both: 0 for
// equal distributions, 1 for disjoint supports.
double hellinger_distance(std::unordered_map<std::int64_t, double> p,
                          std::unordered_map<std::int64_t, double> q);
double hellinger_distance(std::unordered_map<std::string, double> p,
                          std::unordered_map<std::string, double> q);

// The same over keys that stay where the caller keeps them (the module's str keys),
// walked in the caller's order: no key is copied.
double hellinger_distance(KeyedDistribution p, KeyedDistribution q);

// (1 - d^2)^2 with d the Hellinger distance.
double hellinger_fidelity(std::unordered_map<std::int64_t, double> p,
                          std::unordered_map<std::int64_t, double> q);
double hellinger_fidelity(std::unordered_map<std::string, double> p,
                          std::unordered_map<std::string, double> q);
double hellinger_fidelity(KeyedDistribution p, KeyedDistribution q);

// Sum over i of p[i] ln(p[i] / q[i]) where both are positive (natural logarithm). q
// must hold at least as many values as p; its values beyond are ignored.
// Values that are negative or not finite are refused, the first in index order (p[i]
// before q[i]).
double KL_divergence(std::span<const double> p, std::span<const double> q);
double KL_divergence(const std::vector<double>& p, const std::vector<double>& q);

// The left Riemann sum of p(x) ln(p(x) / q(x)) dx over x = x_start, x_start + dx, ...
// below x_end, where both densities are positive. The range must be finite and dx a
// positive finite number large enough to advance x everywhere in the range.
double KL_divergence(const std::function<double(double)>& p_pdf,
                     const std::function<double(double)>& q_pdf, double x_start, double x_end,
                     double dx);

}  // namespace Zezira3::StateKit
