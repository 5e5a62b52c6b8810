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
    // On one thread BLAS's product is several times the rows' (a number of A that is not
    // finite then reaches the product, and psi^dagger y carries it on); larger matrices
    // go by rows on the crew, whose threads cost far less to start than OpenBLAS's.
    if (heavy_threads(psi.size() * psi.size()) == 1 && blas_reads_every_column(psi)) {
        const std::complex<double> one(1.0, 0.0), zero(0.0, 0.0);
        std::vector<std::complex<double>> y(psi.size());
        const auto n = static_cast<int>(psi.size());
        std::complex<double> value;
        blas_call(1, [&] {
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
