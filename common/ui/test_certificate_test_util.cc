#include "common/ui/test_certificate_test_util.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace common {

namespace {

QByteArray bioToBytes(BIO* bio)
{
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied out before the caller
    // frees the BIO.
    long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(size));
}

} // namespace

TestCertificate makeTestCertificate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x509 = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
    X509_set_pubkey(x509, key);

    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x509, name);

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are the same certificate because it signs itself.
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    const char* const extensions[][2] = {{"subjectAltName", "IP:127.0.0.1"},
                                         {"basicConstraints", "critical,CA:TRUE"},
                                         {"keyUsage", "critical,digitalSignature,keyCertSign"}};
    for (const auto& extension : extensions)
    {
        X509_EXTENSION* ex = X509V3_EXT_conf(nullptr, &context, extension[0], extension[1]);
        // X509_add_ext() stores a copy, so the extension is still ours to free.
        X509_add_ext(x509, ex, -1);
        X509_EXTENSION_free(ex);
    }
    X509_sign(x509, key, EVP_sha256());

    BIO* cert_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(cert_bio, x509);
    BIO* key_bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);

    TestCertificate result;
    result.certificate = QSslCertificate(bioToBytes(cert_bio), QSsl::Pem);
    result.key = QSslKey(bioToBytes(key_bio), QSsl::Ec, QSsl::Pem);

    BIO_free(cert_bio);
    BIO_free(key_bio);
    X509_free(x509);
    EVP_PKEY_free(key);
    return result;
}

} // namespace common
