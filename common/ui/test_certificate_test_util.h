#ifndef COMMON_UI_TEST_CERTIFICATE_TEST_UTIL_H
#define COMMON_UI_TEST_CERTIFICATE_TEST_UTIL_H

#include <QSslCertificate>
#include <QSslKey>

namespace common {

// A self-signed certificate for 127.0.0.1 made for one test run. Kept apart from the widget test
// helpers so test binaries with their own application object can compile it in.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
};
TestCertificate makeTestCertificate();

} // namespace common

#endif // COMMON_UI_TEST_CERTIFICATE_TEST_UTIL_H
