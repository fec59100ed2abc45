/*
 * Does the modular arithmetic of the SRP-6a key exchange for both sides. calc_x hashes the salt,
 * name and password, and calc_v raises g to it for the server to keep. calc_A and calc_B make the
 * public values, which the verify methods check, and calcServerKey and calcClientKey reach the
 * same number from what each side knows. Nothing is kept between calls. A failed calculation
 * returns an invalid BigNum, so a caller has to test isValid() before going on.
 */
#include "base/crypto/srp_math.h"

#include "base/crypto/generic_hash.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <openssl/bn.h>

namespace base {

namespace {

// Secret exponents (a, b, x and what is made of them) take the constant-time path, whose time
// does not depend on the exponent's bits. The flag only changes how the number is used.
const BIGNUM* secretExponent(const BigNum& exponent)
{
    // This writes to the caller's number despite the const, and the flag stays set after the call.
    BIGNUM* number = const_cast<BIGNUM*>(exponent.get());
    BN_set_flags(number, BN_FLG_CONSTTIME);
    return number;
}

BigNum digestToNumber(GenericHash* hash)
{
    ByteArray digest = hash->result();
    return BigNum::fromByteArray(digest);
}

} // namespace

// static
std::optional<SrpNgPair> SrpMath::pairByGroup(std::string_view group)
{
    if (group == "1024")
        return kSrpNgPair_1024;
    if (group == "1536")
        return kSrpNgPair_1536;
    if (group == "2048")
        return kSrpNgPair_2048;
    if (group == "3072")
        return kSrpNgPair_3072;
    if (group == "4096")
        return kSrpNgPair_4096;
    if (group == "6144")
        return kSrpNgPair_6144;
    if (group == "8192")
        return kSrpNgPair_8192;
    // Only the exact names above are known; the caller has to handle an empty result.
    return std::nullopt;
}

// static
BigNum SrpMath::calc_xy(const BigNum& x, const BigNum& y, const BigNum& N)
{
    if (!x.isValid() || !y.isValid() || !N.isValid())
        return BigNum();

    // Operands must be below N, which also makes them fit its byte length. N itself is let
    // through, recognized by address and not by value, because k is calc_xy(N, g, N).
    if (&x != &N && BN_ucmp(x.get(), N.get()) >= 0)
        return BigNum();

    if (&y != &N && BN_ucmp(y.get(), N.get()) >= 0)
        return BigNum();

    const int N_bytes = BN_num_bytes(N.get());
    if (N_bytes <= 0)
        return BigNum();

    const size_t n = static_cast<size_t>(N_bytes);
    // Both numbers are padded with leading zeros to N's length. With a 1024-bit N, a g of 2
    // becomes 127 zero bytes and 02, and the hash covers 256 bytes. Both sides must pad alike or
    // their hashes differ.
    ByteArray xy(n * 2);

    if (BN_bn2binpad(x.get(), xy.data(), N_bytes) < 0)
        return BigNum();

    if (BN_bn2binpad(y.get(), xy.data() + n, N_bytes) < 0)
        return BigNum();

    GenericHash hash(GenericHash::BLAKE2b512);
    hash.addData(xy);
    return digestToNumber(&hash);
}

// static
BigNum SrpMath::calc_x(const BigNum& s, std::u16string_view I, std::string_view p)
{
    if (!s.isValid() || I.empty() || p.empty())
    {
        LOG(ERROR) << "Invalid params";
        return BigNum();
    }

    GenericHash hash(GenericHash::BLAKE2b512);
    // The name is lowercased, so its case does not matter at login; the password is taken as it
    // is. Any change to these bytes makes stored verifiers useless.
    hash.addData(utf8FromUtf16(toLower(I)));
    hash.addData(std::string_view(":"));
    hash.addData(p);
    ByteArray inner = hash.result();

    // The same object is used for the outer hash over salt and inner digest, so the first input
    // has to be cleared.
    hash.reset();
    hash.addData(s.toByteArray());
    hash.addData(inner);
    return digestToNumber(&hash);
}

// static
BigNum SrpMath::calc_x(const BigNum& s, std::u16string_view I, std::u16string_view p)
{
    // Going through UTF-8 makes both overloads give the same x for the same password.
    return calc_x(s, I, utf8FromUtf16(p));
}

// static
BigNum SrpMath::calc_A(const BigNum& a, const BigNum& N, const BigNum& g)
{
    if (!a.isValid() || !N.isValid() || !g.isValid())
    {
        LOG(ERROR) << "Invalid params";
        return BigNum();
    }

    BigNum::Context ctx = BigNum::Context::create();
    BigNum A = BigNum::create();
    if (!ctx.isValid() || !A.isValid())
    {
        LOG(ERROR) << "BigNum::Context::create or BigNum::create failed";
        return BigNum();
    }

    // A = g^a mod N.
    if (!BN_mod_exp(A.get(), g.get(), secretExponent(a), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_exp failed";
        return BigNum();
    }

    return A;
}

// static
BigNum SrpMath::calc_B(const BigNum& b, const BigNum& N, const BigNum& g, const BigNum& v)
{
    if (!b.isValid() || !N.isValid() || !g.isValid() || !v.isValid())
    {
        LOG(ERROR) << "Invalid params";
        return BigNum();
    }

    BigNum::Context ctx = BigNum::Context::create();
    BigNum gb = BigNum::create();
    BigNum kv = BigNum::create();
    BigNum B = BigNum::create();
    if (!ctx.isValid() || !gb.isValid() || !kv.isValid() || !B.isValid())
    {
        LOG(ERROR) << "BigNum::Context::create or BigNum::create failed";
        return BigNum();
    }

    if (!BN_mod_exp(gb.get(), g.get(), secretExponent(b), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_exp failed";
        return BigNum();
    }

    // calcClientKey computes k in the same way and subtracts what is added here, so the two must
    // stay in step.
    BigNum k = calc_xy(N, g, N);
    if (!k.isValid())
    {
        LOG(ERROR) << "Invalid k";
        return BigNum();
    }

    if (!BN_mod_mul(kv.get(), v.get(), k.get(), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_mul failed";
        return BigNum();
    }

    // B = (g^b + k*v) mod N. With small numbers N 23, g 5, b 3, v 2 and k 6: 125 mod 23 = 10, plus
    // 12, gives 22.
    if (!BN_mod_add(B.get(), gb.get(), kv.get(), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_add failed";
        return BigNum();
    }

    return B;
}

// static
BigNum SrpMath::calc_v(std::u16string_view I, std::u16string_view p, const BigNum& s,
                       const BigNum& N, const BigNum& g)
{
    return calc_v(I, utf8FromUtf16(p), s, N, g);
}

// static
BigNum SrpMath::calc_v(std::u16string_view I, std::string_view p, const BigNum& s,
                       const BigNum& N, const BigNum& g)
{
    if (I.empty() || p.empty() || !s.isValid() || !N.isValid() || !g.isValid())
    {
        LOG(ERROR) << "Invalid params";
        return BigNum();
    }

    BigNum::Context ctx = BigNum::Context::create();
    BigNum v = BigNum::create();
    if (!ctx.isValid() || !v.isValid())
    {
        LOG(ERROR) << "BigNum::Context::create or BigNum::create failed";
        return BigNum();
    }

    // x stays local; only v = g^x mod N is returned.
    BigNum x = calc_x(s, I, p);
    if (!x.isValid())
        return BigNum();

    if (!BN_mod_exp(v.get(), g.get(), secretExponent(x), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_exp failed";
        return BigNum();
    }

    return v;
}

// static
BigNum SrpMath::calcServerKey(const BigNum& A, const BigNum& v, const BigNum& u,
                              const BigNum& b, const BigNum& N)
{
    if (!A.isValid() || !v.isValid() || !u.isValid() || !b.isValid() || !N.isValid())
    {
        LOG(ERROR) << "Invalid parameters";
        return BigNum();
    }

    BigNum::Context ctx = BigNum::Context::create();
    BigNum tmp = BigNum::create();
    BigNum S = BigNum::create();
    if (!ctx.isValid() || !tmp.isValid() || !S.isValid())
    {
        LOG(ERROR) << "BigNum::Context::create or BigNum::create failed";
        return BigNum();
    }

    // u is not one of the secret exponents, so it goes in without the constant-time flag.
    if (!BN_mod_exp(tmp.get(), v.get(), u.get(), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_exp failed";
        return BigNum();
    }

    if (!BN_mod_mul(tmp.get(), A.get(), tmp.get(), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_mul failed";
        return BigNum();
    }

    // S = (A * v^u)^b mod N. Continuing the numbers of calc_B with a 4, so A 4, and u 3: v^u = 8,
    // 4 * 8 mod 23 = 9, and 9^3 mod 23 = 16.
    if (!BN_mod_exp(S.get(), tmp.get(), secretExponent(b), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_exp failed";
        return BigNum();
    }

    return S;
}

// static
BigNum SrpMath::calcClientKey(const BigNum& N, const BigNum& B, const BigNum& g,
                              const BigNum& x, const BigNum& a, const BigNum& u)
{
    if (!N.isValid() || !B.isValid() || !g.isValid() || !x.isValid() || !a.isValid() ||
        !u.isValid())
    {
        LOG(ERROR) << "Invalid params";
        return BigNum();
    }

    BigNum::Context ctx = BigNum::Context::create();
    BigNum tmp = BigNum::create();
    BigNum tmp2 = BigNum::create();
    BigNum tmp3 = BigNum::create();
    BigNum S = BigNum::create();
    if (!ctx.isValid() || !tmp.isValid() || !tmp2.isValid() || !tmp3.isValid() ||
        !S.isValid())
    {
        LOG(ERROR) << "BigNum::Context::create or BigNum::create failed";
        return BigNum();
    }

    // g^x is the verifier v, worked out again from the password.
    if (!BN_mod_exp(tmp.get(), g.get(), secretExponent(x), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_exp failed";
        return BigNum();
    }

    BigNum k = calc_xy(N, g, N);
    if (!k.isValid())
    {
        LOG(ERROR) << "Invalid k";
        return BigNum();
    }

    if (!BN_mod_mul(tmp2.get(), tmp.get(), k.get(), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_mul failed";
        return BigNum();
    }

    // Takes k*v out of B, leaving g^b. BN_mod_sub keeps the result in 0 to N - 1 even when B is
    // the smaller number.
    if (!BN_mod_sub(tmp.get(), B.get(), tmp2.get(), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_sub failed";
        return BigNum();
    }

    // The exponent a + u*x is built without reducing it modulo N: exponents repeat with the order
    // of g, not with N, so a reduction would change the key.
    if (!BN_mul(tmp3.get(), u.get(), x.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mul failed";
        return BigNum();
    }

    if (!BN_add(tmp2.get(), a.get(), tmp3.get()))
    {
        LOG(ERROR) << "BN_add failed";
        return BigNum();
    }

    // tmp2 now holds the exponent, which is secret because a and x are in it. With x 2 the example
    // gives (22 - 12)^(4 + 3 * 2) = 10^10 mod 23 = 16, the server's value.
    if (!BN_mod_exp(S.get(), tmp.get(), secretExponent(tmp2), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_mod_exp failed";
        return BigNum();
    }

    return S;
}

// static
bool SrpMath::verify_B_mod_N(const BigNum& B, const BigNum& N)
{
    if (!B.isValid() || !N.isValid())
        return false;

    BigNum::Context ctx = BigNum::Context::create();
    BigNum result = BigNum::create();
    if (!ctx.isValid() || !result.isValid())
    {
        LOG(ERROR) << "BigNum::Context::create or BigNum::create failed";
        return false;
    }

    // Tests the remainder and not the number, so N and 2N are refused just like 0. An error also
    // returns false and so counts as a refusal.
    if (!BN_nnmod(result.get(), B.get(), N.get(), ctx.get()))
    {
        LOG(ERROR) << "BN_nnmod failed";
        return false;
    }

    return !BN_is_zero(result.get());
}

// static
bool SrpMath::verify_A_mod_N(const BigNum& A, const BigNum& N)
{
    // With A a multiple of N, calcServerKey would give 0 whatever the password, so the server has
    // to check A before using it.
    return verify_B_mod_N(A, N);
}

} // namespace base
