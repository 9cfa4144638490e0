// random_windows_test.cpp: on Windows, qpdf takes its random bytes from the system source that
// pdf_lock installs. Its own source gives random bytes too, only several times slower, so nothing
// but the provider's identity shows whether the link options brought pdf_lock's file in.
#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>

#include <gtest/gtest.h>

namespace {

TEST(LockPdfRandom, QpdfDrawsFromTheSystemSourceNotItsOwn)
{
    RandomDataProvider* const installed = QUtil::getRandomDataProvider();
    QUtil::setRandomDataProvider(nullptr);  // back to qpdf's own
    RandomDataProvider* const qpdf_own = QUtil::getRandomDataProvider();
    QUtil::setRandomDataProvider(installed);
    EXPECT_NE(installed, qpdf_own);
}

}  // namespace
