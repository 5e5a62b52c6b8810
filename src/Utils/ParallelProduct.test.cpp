// The crew's products against Eigen's own single-threaded product, on shapes served by
// one thread and by several, with adjoint factors as the library passes them.
#include "Utils/ParallelProduct.h"
#include "Utils/ProcessThreads.test.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <random>

namespace Zezira3::Kernels {
namespace {

Eigen::MatrixXcd random_matrix(std::mt19937_64& rng, Eigen::Index rows, Eigen::Index cols) {
    std::normal_distribution<double> normal;
    Eigen::MatrixXcd m(rows, cols);
    for (Eigen::Index j = 0; j < cols; ++j) {
        for (Eigen::Index i = 0; i < rows; ++i) m(i, j) = {normal(rng), normal(rng)};
    }
    return m;
}

// Within rounding of the serial product: each element is a sum of `depth` products of
// numbers of order 1.
void expect_product(const Eigen::MatrixXcd& product, const Eigen::MatrixXcd& serial, Eigen::Index depth) {
    ASSERT_EQ(product.rows(), serial.rows());
    ASSERT_EQ(product.cols(), serial.cols());
    EXPECT_LE((product - serial).cwiseAbs().maxCoeff(), 1e-13 * static_cast<double>(depth));
}

TEST(ParallelProduct, EqualsEigensProductAndLeavesNoThread) {
    std::mt19937_64 rng(26);
    const std::size_t threads_before = Testing::process_threads();
    struct Shape {
        Eigen::Index rows, depth, cols;
    };
    // One thread; several, with column blocks that do not divide the columns; a product of
    // depth one; more threads than blocks.
    for (const Shape shape : {Shape{3, 5, 7}, Shape{300, 200, 257}, Shape{1024, 1, 1000}, Shape{40, 2000, 70}}) {
        const Eigen::MatrixXcd a = random_matrix(rng, shape.rows, shape.depth);
        const Eigen::MatrixXcd b = random_matrix(rng, shape.depth, shape.cols);
        const Eigen::MatrixXcd serial = a * b;
        expect_product(parallel_product(a, b), serial, shape.depth);
        expect_product(parallel_product(a, b.adjoint().adjoint()), serial, shape.depth);
        const Eigen::MatrixXcd a_adjoint = a.adjoint(), b_adjoint = b.adjoint();
        expect_product(parallel_product(a_adjoint.adjoint(), b_adjoint.adjoint()), serial, shape.depth);
    }
    // The same on one thread, as the transpiler's workers run it.
    const int openmp_threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const Eigen::MatrixXcd a = random_matrix(rng, 300, 200), b = random_matrix(rng, 200, 257);
    expect_product(parallel_product(a, b), a * b, 200);
    omp_set_num_threads(openmp_threads);
    EXPECT_EQ(Testing::process_threads(), threads_before);
}

}  // namespace
}  // namespace Zezira3::Kernels
