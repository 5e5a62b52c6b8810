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

// The elements of the workspaces a routine asks for: complex, real and integer.
template <typename Int>
struct Workspace {
    Int complex = 1;
    Int real = 1;
    Int integer = 1;

    std::size_t bytes() const {
        return static_cast<std::size_t>(complex) * sizeof(Complex) + static_cast<std::size_t>(real) * sizeof(double) +
               static_cast<std::size_t>(integer) * sizeof(Int);
    }
};

// The workspaces themselves.
template <typename Int>
struct WorkspaceBuffers {
    explicit WorkspaceBuffers(const Workspace<Int>& sizes)
        : complex(static_cast<std::size_t>(sizes.complex)),
          real(static_cast<std::size_t>(sizes.real)),
          integer(static_cast<std::size_t>(sizes.integer)) {}
    std::vector<Complex> complex;
    std::vector<double> real;
    std::vector<Int> integer;
};

// Each decomposition below is a call prepared in two steps, so that the room for what it
// allocates can be claimed before anything is (Utils/MappingRoom.h): made, it asks LAPACK
// for its workspace (a query, which computes nothing); workspace_bytes() says how much
// that is; run() allocates it and makes the call, and returns LAPACK's info (the query's
// when that failed).

// The eigenvalues, ascending, of the n x n Hermitian matrix whose lower triangle `a`
// holds (lda its column stride; destroyed), into `w`, by the two-stage reduction to
// tridiagonal form.
template <typename Int>
class HermitianEigenvaluesCall {
public:
    HermitianEigenvaluesCall(const Routines<Int>& lapack, Int n, Complex* a, Int lda, double* w)
        : m_lapack(lapack), m_n(n), m_a(a), m_lda(lda), m_w(w) {
        const Int query = -1;
        Complex size;
        double rwork = 0.0;
        m_lapack.zheev_2stage("N", "L", &m_n, m_a, &m_lda, m_w, &size, &query, &rwork, &m_info, 1, 1);
        m_workspace.complex = workspace_size<Int>(size.real());
        m_workspace.real = n > 1 ? 3 * n - 2 : 1;
    }
    std::size_t workspace_bytes() const { return m_workspace.bytes(); }
    Int run() {
        if (m_info != 0) return m_info;
        WorkspaceBuffers<Int> work(m_workspace);
        m_lapack.zheev_2stage("N", "L", &m_n, m_a, &m_lda, m_w, work.complex.data(), &m_workspace.complex,
                              work.real.data(), &m_info, 1, 1);
        return m_info;
    }

private:
    const Routines<Int>& m_lapack;
    Int m_n;
    Complex* m_a;
    Int m_lda;
    double* m_w;
    Int m_info = 0;
    Workspace<Int> m_workspace;
};

// The eigenvalues (ascending, into `w`) and orthonormal eigenvectors (over `a`, column by
// column in the same order) of the n x n Hermitian matrix whose lower triangle `a` holds,
// by divide and conquer.
template <typename Int>
class HermitianEigensystemCall {
public:
    HermitianEigensystemCall(const Routines<Int>& lapack, Int n, Complex* a, Int lda, double* w)
        : m_lapack(lapack), m_n(n), m_a(a), m_lda(lda), m_w(w) {
        const Int query = -1;
        Complex size;
        double rsize = 0.0;
        Int isize = 0;
        m_lapack.zheevd("V", "L", &m_n, m_a, &m_lda, m_w, &size, &query, &rsize, &query, &isize, &query, &m_info, 1,
                        1);
        m_workspace = {workspace_size<Int>(size.real()), workspace_size<Int>(rsize), isize > 1 ? isize : 1};
    }
    std::size_t workspace_bytes() const { return m_workspace.bytes(); }
    Int run() {
        if (m_info != 0) return m_info;
        WorkspaceBuffers<Int> work(m_workspace);
        m_lapack.zheevd("V", "L", &m_n, m_a, &m_lda, m_w, work.complex.data(), &m_workspace.complex,
                        work.real.data(), &m_workspace.real, work.integer.data(), &m_workspace.integer, &m_info, 1,
                        1);
        return m_info;
    }

private:
    const Routines<Int>& m_lapack;
    Int m_n;
    Complex* m_a;
    Int m_lda;
    double* m_w;
    Int m_info = 0;
    Workspace<Int> m_workspace;
};

// The min(m, n) singular values, descending, of the m x n matrix `a` (destroyed), into
// `s`, by divide and conquer.
template <typename Int>
class SingularValuesCall {
public:
    SingularValuesCall(const Routines<Int>& lapack, Int m, Int n, Complex* a, Int lda, double* s)
        : m_lapack(lapack), m_m(m), m_n(n), m_a(a), m_lda(lda), m_s(s) {
        const Int least = m < n ? m : n;
        // The real and integer workspaces of the values alone: 7 min(m, n) and 8 min(m, n).
        m_workspace.real = 7 * least > 1 ? 7 * least : 1;
        m_workspace.integer = 8 * least > 1 ? 8 * least : 1;
        // The query uses neither of them.
        const Int query = -1, one = 1;
        Complex size;
        double real = 0.0;
        Int integer = 0;
        m_lapack.zgesdd("N", &m_m, &m_n, m_a, &m_lda, m_s, nullptr, &one, nullptr, &one, &size, &query, &real,
                        &integer, &m_info, 1);
        m_workspace.complex = workspace_size<Int>(size.real());
    }
    std::size_t workspace_bytes() const { return m_workspace.bytes(); }
    Int run() {
        if (m_info != 0) return m_info;
        WorkspaceBuffers<Int> work(m_workspace);
        const Int one = 1;
        m_lapack.zgesdd("N", &m_m, &m_n, m_a, &m_lda, m_s, nullptr, &one, nullptr, &one, work.complex.data(),
                        &m_workspace.complex, work.real.data(), work.integer.data(), &m_info, 1);
        return m_info;
    }

private:
    const Routines<Int>& m_lapack;
    Int m_m;
    Int m_n;
    Complex* m_a;
    Int m_lda;
    double* m_s;
    Int m_info = 0;
    Workspace<Int> m_workspace;
};

}  // namespace Zezira3::Lapack
