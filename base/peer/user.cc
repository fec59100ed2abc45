/*
 * Turns a name and password into an SRP account record and checks names and records for validity.
 * Creation draws a fresh salt, derives the verifier from it with the group's N and g, and returns
 * the empty user on failure, for which isValid() is false. The name rules are a separate check
 * that creation does not run.
 */
#include "base/peer/user.h"

#include "base/crypto/big_num.h"
#include "base/crypto/random.h"
#include "base/crypto/srp_math.h"
#include "base/logging.h"

#include <clocale>
#include <cwctype>

#include <locale.h>

namespace base {

namespace {

constexpr size_t kMaxUserNameLength = 64;
constexpr size_t kSaltSize = 64;
constexpr char kNewUserGroup[] = "4096";

bool isLetterOrDigit(char16_t ch)
{
    // Unicode classification regardless of the process locale.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // Without that locale the answer depends on the process locale.
    if (!locale)
        return std::iswalnum(static_cast<wint_t>(ch)) != 0;
    return iswalnum_l(static_cast<wint_t>(ch), locale) != 0;
}

} // namespace

// static
User User::create(std::u16string_view name, std::u16string_view password)
{
    if (name.empty() || password.empty())
    {
        LOG(WARNING) << "Empty user name or password";
        return User();
    }

    std::optional<SrpNgPair> pair = SrpMath::pairByGroup(kNewUserGroup);
    if (!pair.has_value())
    {
        LOG(WARNING) << "Pair not found for group: " << kNewUserGroup;
        return User();
    }

    User user;
    user.name = name;
    user.group = kNewUserGroup;
    user.salt = generateBuffer(kSaltSize);

    BigNum s = BigNum::fromByteArray(user.salt);
    BigNum N = BigNum::fromBuffer(pair->N);
    BigNum g = BigNum::fromBuffer(pair->g);

    // The verifier is bound to the name, salt and group, so changing one of them later needs a new
    // verifier made from the password.
    BigNum v = SrpMath::calc_v(name, password, s, N, g);
    user.verifier = v.toByteArray();
    if (user.verifier.empty())
    {
        LOG(WARNING) << "Empty verifier";
        return User();
    }

    return user;
}

// static
bool User::isValidUserName(std::u16string_view name)
{
    // Length counts UTF-16 units: 64 pass, 65 fail.
    if (name.empty() || name.size() > kMaxUserNameLength)
        return false;

    for (char16_t ch : name)
    {
        if (!isLetterOrDigit(ch) && ch != u'-' && ch != u'.' && ch != u'@' && ch != u'_')
            return false;
    }

    return true;
}

bool User::isValid() const
{
    return !name.empty() && !group.empty() && !salt.empty() && !verifier.empty();
}

} // namespace base
