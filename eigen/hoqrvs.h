// HOQRVS: all eigenvalues and, on request, all eigenvectors of a real
// symmetric matrix held in single precision.
#pragma once

/** \brief Computes the eigenvalues and, optionally, the eigenvectors of a
 * real symmetric matrix, in place.
 *
 * \param A    column-major table of \a NA rows by \a N columns; element
 *             (i, j), 1-based, lives at A[(i-1) + NA*(j-1)]. In: the
 *             symmetric matrix; only the diagonal and the upper triangle are
 *             read, the strictly lower triangle is never read, whatever it
 *             holds. Out, with eigenvectors: column j (rows 1..N) is the
 *             eigenvector of E[j-1]. Out, eigenvalues only: the Householder
 *             data (H of step k at (k,k), its vector u in row k right of the
 *             diagonal, the reduced trailing 2 x 2 upper triangle in rows
 *             N-1..N; lower triangle untouched). Rows N+1..NA are never read
 *             or written.
 * \param NA   leading dimension of \a A; at least \a N.
 * \param N    order of the matrix; at least 2.
 * \param E    N values, out: the eigenvalues in descending (signed) order.
 *             Never read on entry.
 * \param W    N values of work space; never read on entry, of no use on
 *             return (it ends up holding the split markers).
 * \param EPS  relative tolerance of the test that declares an off-diagonal
 *             element negligible; greater than 0.
 * \param IND  in: 0 asks for the eigenvalues only, any other value for the
 *             eigenvectors as well. Out:
 *             - 0      the call completed;
 *             - 30000  the arguments were rejected (EPS <= 0, N < 2 or
 *                      N > NA); A, E and W are left exactly as they were;
 *             - 30001  the QR iteration did not converge within 30*N QR
 *                      steps (non-finite input, or a tolerance that rounds to
 *                      zero); E and A then hold the partial, unordered state.
 *
 * \b Algorithm. Three phases in a fixed order:
 *  -# Householder tridiagonalisation: N-2 reflections P(k) = I - u u^T / H
 *     reduce the matrix to a symmetric tridiagonal T (diagonal in E,
 *     off-diagonal in W). With eigenvectors, the reflections are then
 *     accumulated backwards into Q = P(1)...P(N-2), which replaces A.
 *  -# Explicitly shifted QR iteration on T, from the bottom up, one QR step
 *     at a time, each with the Wilkinson shift (the eigenvalue of the
 *     trailing 2 x 2 block nearer to its last diagonal element). An
 *     off-diagonal element below t = M*EPS/N, M the largest row sum of |T|,
 *     is negligible; instead of being zeroed it becomes a split marker that
 *     holds the index of the previously marked element, so that the markers
 *     chain back up through W once the block below is done. Every plane
 *     rotation also combines two neighbouring columns of Q.
 *  -# Selection ordering in descending order; each exchange of two
 *     eigenvalues exchanges the two columns of A with them. No normalisation
 *     and no sign convention is applied to the eigenvectors.
 *
 * \b Cost. The reduction takes about 2N^3/3 multiply-adds, the accumulation
 * of Q as many again; every plane rotation of the iteration costs a fixed
 * number of operations on T plus, with eigenvectors, 4N multiplications on
 * A, which makes the iteration typically a few N^3 in all. Eigenvalues only:
 * about 2N^3/3 + O(N^2). No storage beyond A, E, W and a few scalars.
 *
 * \b Rounding. Every stored quantity (table element or scalar) is single
 * precision. Within one formula every operand is widened to double, each
 * operation is rounded to double on its own in the order the formula groups
 * it (never fused into a multiply-add, so build with -ffp-contract=off), and
 * the result is rounded to float once, when it is stored. Running sums are
 * therefore rounded to float after every addition; results depend on this
 * bit for bit.
 */
void HOQRVS(float* A, const int& NA, const int& N, float* E, float* W, const float& EPS, int& IND);
