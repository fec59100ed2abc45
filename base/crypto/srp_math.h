#ifndef BASE_CRYPTO_SRP_MATH_H
#define BASE_CRYPTO_SRP_MATH_H

#include "base/crypto/big_num.h"
#include "base/crypto/srp_constants.h"

#include <optional>
#include <string>
#include <string_view>

namespace base {

// SRP-6a arithmetic with H = BLAKE2b-512. Every function returns the empty number (or false) on
// failure, with a log line naming the failed step.
class SrpMath
{
public:
    // Group name ("1024" ... "8192") to its N and g; names compare exactly.
    static std::optional<SrpNgPair> pairByGroup(std::string_view group);

    // H(PAD(x) | PAD(y)): k with (N, g, N), u with (A, B, N).
    static BigNum calc_xy(const BigNum& x, const BigNum& y, const BigNum& N);

    // x = H(s | H(lower(I) | ":" | p)).
    static BigNum calc_x(const BigNum& s, std::u16string_view I, std::string_view p);
    static BigNum calc_x(const BigNum& s, std::u16string_view I, std::u16string_view p);

    // A = g^a % N.
    static BigNum calc_A(const BigNum& a, const BigNum& N, const BigNum& g);

    // B = (k * v + g^b % N) % N.
    static BigNum calc_B(const BigNum& b, const BigNum& N, const BigNum& g, const BigNum& v);

    // v = g^x % N.
    static BigNum calc_v(std::u16string_view I, std::u16string_view p, const BigNum& s,
                         const BigNum& N, const BigNum& g);
    static BigNum calc_v(std::u16string_view I, std::string_view p, const BigNum& s,
                         const BigNum& N, const BigNum& g);

    // Server premaster: S = (A * v^u) ^ b % N.
    static BigNum calcServerKey(const BigNum& A, const BigNum& v, const BigNum& u,
                                const BigNum& b, const BigNum& N);

    // Client premaster: S = (B - (k * g^x)) ^ (a + (u * x)) % N.
    static BigNum calcClientKey(const BigNum& N, const BigNum& B, const BigNum& g,
                                const BigNum& x, const BigNum& a, const BigNum& u);

    // True when value % N is not zero.
    static bool verify_B_mod_N(const BigNum& B, const BigNum& N);
    static bool verify_A_mod_N(const BigNum& A, const BigNum& N);
};

} // namespace base

#endif // BASE_CRYPTO_SRP_MATH_H
