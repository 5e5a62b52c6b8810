#include "StateKit/Analysis.h"

#include "Utils/ParallelLoop.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Zezira3::StateKit {

namespace {

// Sums a distribution's values, refusing a negative one (the library's text, naming the
// first or second distribution) and one that is not a finite number.
template <typename Distribution>
double checked_sum(const Distribution& distribution, const char* ordinal) {
    double sum = 0.0;
    for (const auto& [key, value] : distribution) {
        if (value < 0) {
            throw std::runtime_error(fmt::format(
                "\nError: "
                "\t<Code Pos> Analysis hellinger_distance\n"
                "\t<Requestment>Probability vals should be no negative.\n"
                "\t<Problem> Here be negative numbers in the {} input probability distribution.\n",
                ordinal));
        }
        if (!std::isfinite(value)) {
            throw std::invalid_argument(fmt::format(
                "hellinger_distance: the {} probability distribution holds {}, which is not a "
                "finite number.",
                ordinal, value));
        }
        sum += value;
    }
    return sum;
}

template <typename Key>
double* find_value(std::unordered_map<Key, double>& distribution, const Key& key) {
    const auto match = distribution.find(key);
    return match == distribution.end() ? nullptr : &match->second;
}

double* find_value(KeyedDistribution& distribution, std::string_view key) {
    return distribution.find(key);
}

template <typename Distribution>
double hellinger(Distribution p, Distribution q) {
    const double sum_p = checked_sum(p, "first");
    if (std::abs(sum_p - 1) > 1e-6) {
        throw std::runtime_error(
            "Error:\n"
            "\t<Code Pos> Analysis hellinger_distance\n"
            "\t<Request> Probability values'sum should be 1\n"
            "\t<Problem> Here, the probability values'sum of p is not 1 using +- 1e-6 as "
            "tolerance \n");
    }
    const double sum_q = checked_sum(q, "second");
    if (std::abs(sum_q - 1) > 1e-6) {
        throw std::runtime_error(
            "\nError:\n"
            "\t<Code Pos> Analysis hellinger_distance\n"
            "\t<Request> Probability values'sum should be 1\n"
            "\t<Problem> Here, the probability values'sum of q is not 1 using +- 1e-6 as "
            "tolerance \n");
    }
    // Each value is divided by its distribution's sum where it is used, and a key of q
    // that p also holds is marked (its value made negative; every value checked is at
    // least 0) rather than removed: the unmarked values are added in q's order, as the
    // values left after removing the others would be.
    double sum = 0.0;
    for (const auto& [key, value] : p) {
        const double a = value / sum_p;
        double* const match = find_value(q, key);
        if (match == nullptr) {
            sum += a;
        } else {
            const double difference = std::sqrt(a) - std::sqrt(*match / sum_q);
            sum += difference * difference;
            *match = -1.0;
        }
    }
    for (const auto& [key, value] : q) {
        if (value >= 0) sum += value / sum_q;
    }
    return std::sqrt(sum) / 1.4142135623730951;
}

template <typename Distribution>
double fidelity_of_hellinger(Distribution p, Distribution q) {
    const double distance = hellinger(std::move(p), std::move(q));
    return std::pow(1 - std::pow(distance, 2), 2);
}

// Terms of KL_divergence worth a thread of their own (a logarithm each).
constexpr std::uint64_t kKLTermsPerThread = std::uint64_t{1} << 16;

// What the pass of KL_divergence gathers.
struct KLSums {
    double result = 0.0, sum_p = 0.0, sum_q = 0.0;
    bool usable = true;

    KLSums& operator+=(const KLSums& other) {
        result += other.result;
        sum_p += other.sum_p;
        sum_q += other.sum_q;
        usable = usable && other.usable;
        return *this;
    }
};

[[noreturn]] void throw_negative_kl_value(std::size_t index, char distribution) {
    throw std::runtime_error(fmt::format(
        "Error:\n"
        "\t<Code Pos> Analysis KL_divergence\n"
        "\t<Request> Probability values should not be negative\n"
        "\t<Problem> Here, the {}th probability value of {} is negative\n",
        index, distribution));
}

void require_finite_kl_value(double value, std::size_t index, char distribution) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument(fmt::format(
            "KL_divergence: the {}th probability value of {} is {}, not a finite number.",
            index, distribution, value));
    }
}

[[noreturn]] void throw_kl_sum(char distribution) {
    throw std::runtime_error(fmt::format(
        "Error:\n"
        "\t<Code Pos> Analysis KL_divergence\n"
        "\t<Request> Probability values'sum should be 1\n"
        "\t<Problem> Here, the probability values'sum of {} is not 1 using +- 1e-6 as "
        "tolerance \n",
        distribution));
}

// A density value: refused when negative (the library's text) or not a finite number.
double checked_density(const std::function<double(double)>& pdf, double x, char name) {
    const double value = pdf(x);
    if (value < 0) {
        throw std::runtime_error(fmt::format(
            "Error:\n"
            "\t<Code Pos> Analysis KL_divergence\n"
            "\t<Request> Probability values should not be negative\n"
            "\t<Problem> Here, generate a negative probability value by probability density "
            "function {} \n",
            name));
    }
    if (!std::isfinite(value)) {
        throw std::invalid_argument(fmt::format(
            "KL_divergence: the probability density function {} gave {} at x = {}, not a "
            "finite number.",
            name, value, x));
    }
    return value;
}

// The distance from x to the next double above it.
double gap_above(double x) {
    return std::nextafter(x, std::numeric_limits<double>::infinity()) - x;
}

// The sampling loop must end: x has to move on every step. A step moves x when dx is
// more than half the gap above x; those gaps grow with |x|, so the widest in the range
// is above its most negative point (x_start) or below its end.
void require_usable_range(double x_start, double x_end, double dx) {
    if (!std::isfinite(x_start) || !std::isfinite(x_end)) {
        throw std::invalid_argument(fmt::format(
            "KL_divergence: the range from x_start = {} to x_end = {} must be finite.", x_start,
            x_end));
    }
    if (!(dx > 0) || !std::isfinite(dx)) {
        throw std::invalid_argument(fmt::format(
            "KL_divergence: dx must be a positive finite number, not {}.", dx));
    }
    if (x_start >= x_end) return;
    const double widest_gap = std::max(
        gap_above(x_start),
        gap_above(std::nextafter(x_end, -std::numeric_limits<double>::infinity())));
    if (dx <= widest_gap / 2) {
        throw std::invalid_argument(fmt::format(
            "KL_divergence: dx = {} is too small to move x in the range from x_start = {} to "
            "x_end = {}.",
            dx, x_start, x_end));
    }
}

}  // namespace

double hellinger_distance(std::unordered_map<std::int64_t, double> p,
                          std::unordered_map<std::int64_t, double> q) {
    return hellinger(std::move(p), std::move(q));
}

double hellinger_distance(std::unordered_map<std::string, double> p,
                          std::unordered_map<std::string, double> q) {
    return hellinger(std::move(p), std::move(q));
}

double hellinger_distance(KeyedDistribution p, KeyedDistribution q) {
    return hellinger(std::move(p), std::move(q));
}

double hellinger_fidelity(std::unordered_map<std::int64_t, double> p,
                          std::unordered_map<std::int64_t, double> q) {
    return fidelity_of_hellinger(std::move(p), std::move(q));
}

double hellinger_fidelity(std::unordered_map<std::string, double> p,
                          std::unordered_map<std::string, double> q) {
    return fidelity_of_hellinger(std::move(p), std::move(q));
}

double hellinger_fidelity(KeyedDistribution p, KeyedDistribution q) {
    return fidelity_of_hellinger(std::move(p), std::move(q));
}

double KL_divergence(std::span<const double> p, std::span<const double> q) {
    if (q.size() < p.size()) {
        throw std::invalid_argument(fmt::format(
            "KL_divergence: q holds {} probability values, fewer than the {} of p.", q.size(),
            p.size()));
    }
    // One parallel pass sums the terms (in chunks added in order); only input that fails a
    // check is walked again in order, so that the first failing index is the one reported.
    const KLSums sums = Kernels::parallel_sum(
        p.size(), Kernels::threads_for(p.size(), kKLTermsPerThread), [&](std::uint64_t begin, std::uint64_t end) {
            KLSums chunk;
            for (std::uint64_t i = begin; i < end; ++i) {
                const double a = p[i];
                const double b = q[i];
                chunk.usable = chunk.usable && a >= 0 && b >= 0 && std::isfinite(a) && std::isfinite(b);
                if (a > 0 && b > 0) {
                    chunk.result += a * std::log(a / b);
                    chunk.sum_p += a;
                    chunk.sum_q += b;
                }
            }
            return chunk;
        });
    const double result = sums.result, sum_p = sums.sum_p, sum_q = sums.sum_q;
    if (!sums.usable) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p[i] < 0) throw_negative_kl_value(i, 'p');
            require_finite_kl_value(p[i], i, 'p');
            if (q[i] < 0) throw_negative_kl_value(i, 'q');
            require_finite_kl_value(q[i], i, 'q');
        }
    }
    if (std::abs(sum_p - 1) > 1e-6) throw_kl_sum('p');
    if (std::abs(sum_q - 1) > 1e-6) throw_kl_sum('q');
    return result;
}

double KL_divergence(const std::vector<double>& p, const std::vector<double>& q) {
    return KL_divergence(std::span<const double>(p), std::span<const double>(q));
}

double KL_divergence(const std::function<double(double)>& p_pdf,
                     const std::function<double(double)>& q_pdf, double x_start, double x_end,
                     double dx) {
    require_usable_range(x_start, x_end, dx);
    double result = 0.0;
    for (double x = x_start; x < x_end; x += dx) {
        const double a = checked_density(p_pdf, x, 'p');
        const double b = checked_density(q_pdf, x, 'q');
        if (a > 0 && b > 0) result += std::log(a / b) * a * dx;
    }
    return result;
}

}  // namespace Zezira3::StateKit
