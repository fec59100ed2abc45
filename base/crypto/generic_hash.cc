/*
 * Runs an OpenSSL digest in steps: the constructor picks the algorithm and calls reset to start,
 * addData feeds bytes and result finishes. The context and algorithm stay with the object, so it
 * can be used again after reset.
 */
#include "base/crypto/generic_hash.h"

#include "base/logging.h"

#include <openssl/evp.h>

namespace base {

namespace {

const EVP_MD* digestByType(GenericHash::Type type)
{
    switch (type)
    {
        case GenericHash::SHA1:
            return EVP_sha1();
        case GenericHash::BLAKE2b512:
            return EVP_blake2b512();
        case GenericHash::BLAKE2s256:
            return EVP_blake2s256();
        case GenericHash::SHA224:
            return EVP_sha224();
        case GenericHash::SHA256:
            return EVP_sha256();
        case GenericHash::SHA384:
            return EVP_sha384();
        case GenericHash::SHA512:
            return EVP_sha512();
    }

    // The switch has no default label, so a compiler can warn when a new type lacks its case.
    LOG(FATAL) << "Unknown hashing algorithm";
    return nullptr;
}

} // namespace

GenericHash::GenericHash(Type type)
    : ctxt_(EVP_MD_CTX_new()),
      md_(digestByType(type))
{
    CHECK(ctxt_) << "EVP_MD_CTX_new failed";
    reset();
}

GenericHash::~GenericHash()
{
    EVP_MD_CTX_free(ctxt_);
}

void GenericHash::addData(const void* data, size_t size)
{
    int ret = EVP_DigestUpdate(ctxt_, data, size);
    CHECK(ret == 1);
}

ByteArray GenericHash::result()
{
    // The size comes from the algorithm, 32 for SHA256 for example, so the buffer fits what the
    // final call writes.
    int len = EVP_MD_size(md_);
    CHECK(len > 0);

    ByteArray digest(static_cast<size_t>(len));
    int ret = EVP_DigestFinal_ex(ctxt_, digest.data(), nullptr);
    CHECK(ret == 1);
    return digest;
}

void GenericHash::reset()
{
    // This also discards data that was added but never finished.
    int ret = EVP_DigestInit_ex(ctxt_, md_, nullptr);
    CHECK(ret == 1);
}

} // namespace base
