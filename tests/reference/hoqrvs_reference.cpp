// The straightforward HOQRVS, kept as the reference of the fast one: every
// loop in the order of the algorithm, one scalar operation at a time.
//
// Every statement below computes its formula in double precision from float
// operands, in the grouping written, and rounds the result to float once when
// it is stored. Products are never fused with the following addition
// (-ffp-contract=off). The statements keep the 1-based indexing and the loop
// orders of the algorithm, since the results depend on them bit for bit.
#include "reference/reference.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace {

constexpr int kRejected = 30000;
constexpr int kNotConverged = 30001;
// QR steps allowed per order of the matrix in one call. The iteration itself
// has no bound: a non-finite matrix (t or T turns NaN, nothing is ever
// negligible) or a tolerance that underflows to zero would otherwise loop
// for ever. A converging iteration takes fewer than two steps per eigenvalue
// (about 80 for a 60 x 60 covariance matrix), so the bound leaves a wide
// margin.
constexpr int kStepsPerOrder = 30;

// Widens a float operand so that the formula around it is evaluated in double.
constexpr double dbl(float x) { return x; }

// 1-based accessors of the caller's tables; A is column-major with leading
// dimension NA.
struct Tables {
    float* A;
    int NA;
    float* E;
    float* W;

    float& a(int i, int j) const { return A[(i - 1) + static_cast<std::ptrdiff_t>(NA) * (j - 1)]; }
    float& e(int j) const { return E[j - 1]; }
    float& w(int j) const { return W[j - 1]; }
};

// Reduces the upper triangle of A to the tridiagonal T: diagonal into E,
// off-diagonal into W (W(N) = 0). Reflection k leaves its vector u in row k
// right of the diagonal and its H at A(k, k).
void reduce(const Tables& t, int N) {
    for (int k = 1; k <= N - 2; ++k) {
        const int k1 = k + 1;
        t.e(k) = t.a(k, k);

        float sigma = 0.0f;
        for (int j = k1; j <= N; ++j) {
            t.e(j) = t.a(k, j);
            sigma = static_cast<float>(dbl(sigma) + dbl(t.e(j)) * dbl(t.e(j)));
        }

        // A zero E(k1) of either sign counts as non-negative.
        const double root = std::sqrt(dbl(sigma));
        const float s = static_cast<float>(t.e(k1) >= 0.0f ? root : -root);
        t.w(k) = -s;
        t.e(k1) = static_cast<float>(dbl(s) + dbl(t.e(k1)));
        t.a(k, k1) = t.e(k1);
        const float H = static_cast<float>(dbl(s) * dbl(t.e(k1)));

        // H <= 0 only when row k is zero right of the diagonal: no reflection.
        if (H > 0.0f) {
            // p = B u / H into W, using only the upper triangle of B.
            float tau = 0.0f;
            for (int i = k1; i <= N; ++i) {
                float p = 0.0f;
                for (int j = k1; j <= i; ++j) {
                    p = static_cast<float>(dbl(p) + dbl(t.a(j, i)) * dbl(t.e(j)));
                }
                for (int j = i + 1; j <= N; ++j) {
                    p = static_cast<float>(dbl(p) + dbl(t.a(i, j)) * dbl(t.e(j)));
                }
                t.w(i) = static_cast<float>(dbl(p) / dbl(H));
                tau = static_cast<float>(dbl(tau) + dbl(t.e(i)) * dbl(t.w(i)));
            }

            const float K = static_cast<float>(dbl(tau) * 0.5 / dbl(H));

            // g = K u - p into W; upper triangle of B += u g^T + g u^T.
            for (int j = k1; j <= N; ++j) {
                const float f = t.e(j);
                const float g = static_cast<float>(dbl(K) * dbl(f) - dbl(t.w(j)));
                t.w(j) = g;
                for (int i = k1; i <= j; ++i) {
                    t.a(i, j) = static_cast<float>((dbl(f) * dbl(t.w(i)) + dbl(g) * dbl(t.e(i))) +
                                                   dbl(t.a(i, j)));
                }
            }
        }
        t.a(k, k) = H;
    }

    t.e(N - 1) = t.a(N - 1, N - 1);
    t.w(N - 1) = t.a(N - 1, N);
    t.e(N) = t.a(N, N);
    t.w(N) = 0.0f;
}

// Replaces the Householder data in A by Q = P(1) ... P(N-2), applying the
// reflections from the last one backwards. Reads only elements it wrote.
void accumulate(const Tables& t, int N) {
    t.a(N - 1, N - 1) = 1.0f;
    t.a(N, N) = 1.0f;
    t.a(N - 1, N) = 0.0f;
    t.a(N, N - 1) = 0.0f;

    for (int k = N - 2; k >= 1; --k) {
        const int k1 = k + 1;
        const float h = -t.a(k, k);
        t.a(k, k) = 1.0f;

        // h >= 0: reflection k was skipped in the reduction.
        if (h < 0.0f) {
            for (int j = k1; j <= N; ++j) {
                float s = 0.0f;
                for (int i = k1; i <= N; ++i) {
                    s = static_cast<float>(dbl(s) + dbl(t.a(i, j)) * dbl(t.a(k, i)));
                }
                s = static_cast<float>(dbl(s) / dbl(h));
                for (int i = k1; i <= N; ++i) {
                    t.a(i, j) = static_cast<float>(dbl(s) * dbl(t.a(k, i)) + dbl(t.a(i, j)));
                }
            }
        }

        for (int i = k1; i <= N; ++i) {
            t.a(k, i) = 0.0f;
            t.a(i, k) = 0.0f;
        }
    }
}

// Largest row sum of |T|.
float rowSumNorm(const Tables& t, int N) {
    float M = static_cast<float>(std::fabs(dbl(t.e(1))) + std::fabs(dbl(t.w(1))));
    for (int j = 2; j <= N; ++j) {
        const double v = (std::fabs(dbl(t.w(j - 1))) + std::fabs(dbl(t.e(j)))) + std::fabs(dbl(t.w(j)));
        if (v >= dbl(M)) M = static_cast<float>(v);
    }
    return M;
}

// The Wilkinson shift of the block that ends in row b: the eigenvalue of the
// trailing 2 x 2 block nearer to E(b); a zero f of either sign counts as
// non-negative.
float wilkinsonShift(const Tables& t, int b) {
    const float g = static_cast<float>((dbl(t.e(b - 1)) + dbl(t.e(b))) * 0.5);
    const float f = static_cast<float>(dbl(t.e(b)) - dbl(g));
    const double r = std::sqrt(dbl(f) * dbl(f) + dbl(t.w(b - 1)) * dbl(t.w(b - 1)));
    return static_cast<float>(dbl(g) + (f >= 0.0f ? r : -r));
}

// One QR step with the Wilkinson shift on the block of T in rows top..b;
// with eigenvectors, each rotation also combines columns j and j+1 of A.
void qrStep(const Tables& t, int N, bool vectors, int top, int b) {
    const float sigma = wilkinsonShift(t, b);

    float p = static_cast<float>(dbl(t.e(top)) - dbl(sigma));
    t.e(top) = p;
    float q = t.w(top);
    float rho = static_cast<float>(std::sqrt(dbl(p) * dbl(p) + dbl(q) * dbl(q)));

    float c = 0.0f;
    float s = 0.0f;
    for (int j = top; j <= b - 1; ++j) {
        c = static_cast<float>(dbl(t.e(j)) / dbl(rho));
        s = static_cast<float>(dbl(t.w(j)) / dbl(rho));
        const float g = static_cast<float>(dbl(t.e(j + 1)) - dbl(sigma));
        t.e(j) = static_cast<float>(((dbl(q) * dbl(c) + dbl(g) * dbl(s)) * dbl(s) + dbl(p)) + dbl(sigma));
        t.e(j + 1) = static_cast<float>(dbl(c) * dbl(g) - dbl(s) * dbl(q));

        if (vectors) {
            for (int i = 1; i <= N; ++i) {
                const float x = t.a(i, j);
                const float y = t.a(i, j + 1);
                t.a(i, j) = static_cast<float>(dbl(x) * dbl(c) + dbl(y) * dbl(s));
                t.a(i, j + 1) = static_cast<float>(dbl(y) * dbl(c) - dbl(x) * dbl(s));
            }
        }

        if (j + 1 < b) {
            rho = static_cast<float>(
                std::sqrt(dbl(t.e(j + 1)) * dbl(t.e(j + 1)) + dbl(t.w(j + 1)) * dbl(t.w(j + 1))));
            t.w(j) = static_cast<float>(dbl(s) * dbl(rho));
            p = static_cast<float>(dbl(c) * dbl(t.e(j + 1)));
            q = static_cast<float>(dbl(c) * dbl(t.w(j + 1)));
        }
    }

    t.w(b - 1) = static_cast<float>(dbl(s) * dbl(t.e(b)));
    t.e(b) = static_cast<float>(dbl(c) * dbl(t.e(b)) + dbl(sigma));
}

// Runs QR steps from the bottom of T upwards until every off-diagonal element
// is marked negligible. A marked W(j) holds the index of the element marked
// before it (0 for none), so the chain leads back to the block above once the
// block below is finished. Returns false when the step bound is reached.
bool iterate(const Tables& t, int N, bool vectors, float tol) {
    const int maxSteps = kStepsPerOrder * N;
    int steps = 0;
    int last = 0;
    int top = 1;
    int bottom = N;
    bool scan = true;
    for (;;) {
        if (scan) {
            for (int j = top; j <= bottom - 1; ++j) {
                if (std::fabs(dbl(t.w(j))) < dbl(tol)) {
                    t.w(j) = static_cast<float>(last);
                    last = j;
                }
            }
        }
        scan = true;

        top = last + 1;
        while (top >= bottom) {
            // Row bottom is final; climb the marker chain to the next block.
            if (last == 0) return true;
            bottom = last;
            last = static_cast<int>(t.w(last));
            top = last + 1;
        }

        // A step on a two-row block whose shift equals both diagonal
        // elements would only negate W(top), step after step: W(top) is
        // split off instead, the next block is chosen without a scan, and
        // no step is counted.
        if (bottom == top + 1) {
            const float sigma = wilkinsonShift(t, bottom);
            const float p = static_cast<float>(dbl(t.e(top)) - dbl(sigma));
            const float g = static_cast<float>(dbl(t.e(bottom)) - dbl(sigma));
            if (p == 0.0f && g == 0.0f) {
                t.w(top) = static_cast<float>(last);
                last = top;
                scan = false;
                continue;
            }
        }

        if (steps == maxSteps) return false;
        qrStep(t, N, vectors, top, bottom);
        ++steps;
    }
}

// Selection sort into descending order; each exchange of two eigenvalues
// exchanges their columns of A too.
void order(const Tables& t, int N, bool vectors) {
    for (int j = 1; j <= N - 1; ++j) {
        int k = j;
        float m = t.e(j);
        for (int i = j + 1; i <= N; ++i) {
            if (t.e(i) > m) {
                m = t.e(i);
                k = i;
            }
        }
        if (k != j) {
            std::swap(t.e(j), t.e(k));
            if (vectors) {
                for (int i = 1; i <= N; ++i) std::swap(t.a(i, j), t.a(i, k));
            }
        }
    }
}

}  // namespace

void HOQRVS_reference(float* A, const int& NA, const int& N, float* E, float* W, const float& EPS, int& IND) {
    // Rejected before any table is touched.
    if (EPS <= 0.0f || N < 2 || N > NA) {
        IND = kRejected;
        return;
    }
    const bool vectors = IND != 0;
    const Tables t{A, NA, E, W};

    reduce(t, N);
    if (vectors) accumulate(t, N);

    const float M = rowSumNorm(t, N);
    if (M == 0.0f) {
        // The matrix is zero: E is zero and A, with eigenvectors, the identity.
        IND = 0;
        return;
    }
    const float tol = static_cast<float>(dbl(M) * dbl(EPS) / N);

    if (!iterate(t, N, vectors, tol)) {
        IND = kNotConverged;
        return;
    }
    order(t, N, vectors);
    IND = 0;
}
