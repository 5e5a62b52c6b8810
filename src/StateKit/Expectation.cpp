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
    // Every psi_j finite and not zero: a number of A that is not finite then reaches the
    // product whatever the BLAS skips, and psi^dagger y carries it on.
    const bool blas_safe = std::all_of(psi.begin(), psi.end(), [](const std::complex<double>& x) {
        return std::isfinite(x.real()) && std::isfinite(x.imag()) && x != std::complex<double>(0.0, 0.0);
    });
    if (blas_safe) {
        const std::complex<double> one(1.0, 0.0), zero(0.0, 0.0);
        std::vector<std::complex<double>> y(psi.size());
        const auto n = static_cast<int>(psi.size());
        std::complex<double> value;
        blas_call(Kernels::threads_for(psi.size() * psi.size(), kMatrixVectorElementsPerThread), [&] {
            cblas_zgemv(CblasRowMajor, CblasNoTrans, n, n, &one, a, static_cast<int>(stride), psi.data(), 1,
                        &zero, y.data(), 1);
            cblas_zdotc_sub(n, psi.data(), 1, y.data(), 1, &value);
        });
        return value;
    }
#endif
    return expectation_from_rows(
        psi, [&](std::ptrdiff_t i) { return a + static_cast<std::size_t>(i) * stride; });
}

}  // namespace Zezira3::StateKit
