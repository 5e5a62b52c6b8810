/*
 * Declares the three Fortran routines where the build has LAPACK, each with trailing CharLength
 * arguments for the lengths of its character arguments, and hands out one static table of them.
 * Without LAPACK it returns nullptr, which callers must check.
 */
#include "Utils/LapackRoutines.h"

#ifdef ZEZIRA3_HAVE_LAPACK
extern "C" {
using Zezira3::Lapack::CharLength;
using Zezira3::Lapack::Complex;
void zheev_2stage_(const char* jobz, const char* uplo, const std::int32_t* n, Complex* a, const std::int32_t* lda,
                   double* w, Complex* work, const std::int32_t* lwork, double* rwork, std::int32_t* info, CharLength,
                   CharLength);
void zheevd_(const char* jobz, const char* uplo, const std::int32_t* n, Complex* a, const std::int32_t* lda, double* w,
             Complex* work, const std::int32_t* lwork, double* rwork, const std::int32_t* lrwork, std::int32_t* iwork,
             const std::int32_t* liwork, std::int32_t* info, CharLength, CharLength);
void zgesdd_(const char* jobz, const std::int32_t* m, const std::int32_t* n, Complex* a, const std::int32_t* lda,
             double* s, Complex* u, const std::int32_t* ldu, Complex* vt, const std::int32_t* ldvt, Complex* work,
             const std::int32_t* lwork, double* rwork, std::int32_t* iwork, std::int32_t* info, CharLength);
}
#endif

namespace Zezira3::Lapack {

const Routines<std::int32_t>* linked_routines() {
#ifdef ZEZIRA3_HAVE_LAPACK
    // Constant initialization fills the table before any call, so the returned pointer stays valid
    // for the whole program and its first use needs no guard.
    static constexpr Routines<std::int32_t> kLinked{zheev_2stage_, zheevd_, zgesdd_};
    return &kLinked;
#else
    return nullptr;
#endif
}

}  // namespace Zezira3::Lapack
