#include "StateKit/Expectation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef ZEZIRA3_HAVE_CBLAS
#include "Utils/BlasCalls.h"

#include <cblas.h>
#endif

namespace Zezira3::StateKit {

std::complex<double> row_major_expectation(std::span<const std::complex<double>> psi,
                                           const std::complex<double>* a, std::size_t stride) {
#ifdef ZEZIRA3_HAVE_CBLAS
    // BLAS's product is several times the rows' on one thread (a number of A that is not
    // finite then reaches y, and psi^dagger y carries it on).
    if (blas_reads_every_column(psi)) {
        // The fewest rows of a band: a product of fewer costs more in the call than in
        // its work.
        constexpr std::uint64_t kBandRows = 16;
        const std::complex<double> one(1.0, 0.0), zero(0.0, 0.0);
        const auto n = static_cast<int>(psi.size());
        return Kernels::parallel_sum(
            psi.size(), heavy_threads(psi.size() * psi.size()),
            [&](std::uint64_t begin, std::uint64_t end) {
                std::vector<std::complex<double>> y(end - begin);
                blas_call(1, [&] {
                    cblas_zgemv(CblasRowMajor, CblasNoTrans, static_cast<int>(end - begin), n, &one, a + begin * stride,
                                static_cast<int>(stride), psi.data(), 1, &zero, y.data(), 1);
                });
                std::complex<double> sum(0.0, 0.0);
                for (std::uint64_t i = begin; i < end; ++i) sum += std::conj(psi[i]) * y[i - begin];
                return sum;
            },
            kBandRows);
    }
#endif
    return expectation_from_rows(
        psi, [&](std::ptrdiff_t i) { return a + static_cast<std::size_t>(i) * stride; });
}

}  // namespace Zezira3::StateKit
