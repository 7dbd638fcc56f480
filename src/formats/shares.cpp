// The shares-to-weight curve: version 1's processor shares as version 2's
// weight, in the library's own arithmetic (no math library at run time).
#include "shares.h"

namespace {

// ln(m) for m in [1, 2): 2 atanh((m - 1) / (m + 1)), whose series ends
// within a few units of the last place in 30 terms.
double log_mantissa(double m) {
    double z = (m - 1) / (m + 1), z2 = z * z, term = z, sum = 0;
    for (int k = 0; k < 40; k++) {
        sum += term / (2 * k + 1);
        term *= z2;
    }
    return 2 * sum;
}

constexpr double LN2 = 0.693147180559945309417232121458;
constexpr double LN10 = 2.30258509299404568401799145468;

double log2_of(double x) {
    int e = 0;
    while (x >= 2) {
        x /= 2;
        e++;
    }
    return e + log_mantissa(x) / LN2;
}

// e^y for y of a few units: y = k ln 2 + r with |r| <= ln 2 / 2, e^r by its
// series, then doubled k times.
double exp_of(double y) {
    int k = static_cast<int>(y / LN2 + (y >= 0 ? 0.5 : -0.5));
    double r = y - k * LN2, term = 1, sum = 1;
    for (int n = 1; n < 30; n++) {
        term *= r / n;
        sum += term;
    }
    for (; k > 0; k--)
        sum *= 2;
    for (; k < 0; k++)
        sum /= 2;
    return sum;
}

} // namespace

// Version 1's shares (2 to 262144, default 1024) as version 2's weight (1
// to 10000, default 100), as container runtimes convert them: the exponent
// (log2(s)^2 + 125 log2(s)) / 612 - 7/34 of 10, rounded up. 1024 gives
// exactly 10^2; no other share lands within 10^-7 of a whole weight, so
// the small error of the series never changes the rounding.
long long tl_shares_to_weight(long long shares) {
    if (shares <= 0)
        return -1;
    if (shares <= 2)
        return 1;
    if (shares >= 262144)
        return 10000;
    if (shares == 1024)
        return 100;
    double l = log2_of(static_cast<double>(shares));
    double weight = exp_of(((l * l + 125 * l) / 612.0 - 7.0 / 34.0) * LN10);
    long long whole = static_cast<long long>(weight);
    return weight > static_cast<double>(whole) ? whole + 1 : whole;
}
