#pragma once

// The LAPACK routines the library calls, as a table of their Fortran entry points: one
// table for the OpenBLAS the library is linked with (32-bit integers), shared with NumPy,
// and one for the library's own instance (64-bit integers, OwnOpenBlas.h). Code written
// against Routines<Int> runs on either.
//
// Each routine takes its character arguments with their hidden lengths, as gfortran
// passes them, and reports through `info` as LAPACK does (0: done; below 0: a bad
// argument; above 0: no convergence).

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zezira3::Lapack {

using Complex = std::complex<double>;
using CharLength = std::size_t;

template <typename Int>
struct Routines {
    using Integer = Int;
    // Eigenvalues of a Hermitian matrix by the two-stage reduction to tridiagonal form.
    void (*zheev_2stage)(const char* jobz, const char* uplo, const Int* n, Complex* a, const Int* lda, double* w,
                         Complex* work, const Int* lwork, double* rwork, Int* info, CharLength, CharLength);
    // Eigenvalues and eigenvectors of a Hermitian matrix by divide and conquer.
    void (*zheevd)(const char* jobz, const char* uplo, const Int* n, Complex* a, const Int* lda, double* w,
                   Complex* work, const Int* lwork, double* rwork, const Int* lrwork, Int* iwork, const Int* liwork,
                   Int* info, CharLength, CharLength);
    // Singular values (and vectors) of a general matrix by divide and conquer.
    void (*zgesdd)(const char* jobz, const Int* m, const Int* n, Complex* a, const Int* lda, double* s, Complex* u,
                   const Int* ldu, Complex* vt, const Int* ldvt, Complex* work, const Int* lwork, double* rwork,
                   Int* iwork, Int* info, CharLength);
};

// The routines of the OpenBLAS the library is linked with, or nullptr when it is built
// without LAPACK.
const Routines<std::int32_t>* linked_routines();

// A workspace size LAPACK reported in the first element of a query's workspace.
template <typename Int>
Int workspace_size(double reported) {
    return static_cast<Int>(reported) > 1 ? static_cast<Int>(reported) : 1;
}

// The eigenvalues, ascending, of the n x n Hermitian matrix whose lower triangle `a`
// holds (lda its column stride; destroyed), into `w`. LAPACK's info.
template <typename Int>
Int hermitian_eigenvalues(const Routines<Int>& lapack, Int n, Complex* a, Int lda, double* w) {
    Int info = 0, query = -1;
    Complex size;
    double rwork_query = 0.0;
    lapack.zheev_2stage("N", "L", &n, a, &lda, w, &size, &query, &rwork_query, &info, 1, 1);
    if (info != 0) return info;
    const Int lwork = workspace_size<Int>(size.real());
    std::vector<Complex> work(static_cast<std::size_t>(lwork));
    std::vector<double> rwork(static_cast<std::size_t>(n > 1 ? 3 * n - 2 : 1));
    lapack.zheev_2stage("N", "L", &n, a, &lda, w, work.data(), &lwork, rwork.data(), &info, 1, 1);
    return info;
}

// The eigenvalues (ascending, into `w`) and orthonormal eigenvectors (over `a`, column by
// column in the same order) of the n x n Hermitian matrix whose lower triangle `a` holds.
// LAPACK's info.
template <typename Int>
Int hermitian_eigensystem(const Routines<Int>& lapack, Int n, Complex* a, Int lda, double* w) {
    Int info = 0, query = -1;
    Complex size;
    double rsize = 0.0;
    Int isize = 0;
    lapack.zheevd("V", "L", &n, a, &lda, w, &size, &query, &rsize, &query, &isize, &query, &info, 1, 1);
    if (info != 0) return info;
    const Int lwork = workspace_size<Int>(size.real()), lrwork = workspace_size<Int>(rsize);
    const Int liwork = isize > 1 ? isize : 1;
    std::vector<Complex> work(static_cast<std::size_t>(lwork));
    std::vector<double> rwork(static_cast<std::size_t>(lrwork));
    std::vector<Int> iwork(static_cast<std::size_t>(liwork));
    lapack.zheevd("V", "L", &n, a, &lda, w, work.data(), &lwork, rwork.data(), &lrwork, iwork.data(), &liwork, &info,
                  1, 1);
    return info;
}

// The min(m, n) singular values, descending, of the m x n matrix `a` (destroyed), into
// `s`. LAPACK's info.
template <typename Int>
Int singular_values(const Routines<Int>& lapack, Int m, Int n, Complex* a, Int lda, double* s) {
    Int info = 0, query = -1, one = 1;
    Complex size;
    const Int least = m < n ? m : n;
    // The real and integer workspaces of the values alone: 7 min(m, n) and 8 min(m, n).
    std::vector<double> rwork(static_cast<std::size_t>(7 * least > 1 ? 7 * least : 1));
    std::vector<Int> iwork(static_cast<std::size_t>(8 * least > 1 ? 8 * least : 1));
    lapack.zgesdd("N", &m, &n, a, &lda, s, nullptr, &one, nullptr, &one, &size, &query, rwork.data(), iwork.data(),
                  &info, 1);
    if (info != 0) return info;
    const Int lwork = workspace_size<Int>(size.real());
    std::vector<Complex> work(static_cast<std::size_t>(lwork));
    lapack.zgesdd("N", &m, &n, a, &lda, s, nullptr, &one, nullptr, &one, work.data(), &lwork, rwork.data(),
                  iwork.data(), &info, 1);
    return info;
}

}  // namespace Zezira3::Lapack
