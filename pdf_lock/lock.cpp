// lock.cpp: rewrites a PDF through qpdf with AES-256 encryption, quietly and with our own errors.
#include "pdf_lock/lock.h"

#include "workbook/error.h"

#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <memory>
#include <new>

namespace pdf_lock {

namespace {

constexpr char damaged_pdf[] = "无法给 PDF 加密：这份 PDF 已损坏或不完整，没有加密。";

// A logger of its own for each file: qpdf's default one writes to stderr and is shared by every
// thread.
std::shared_ptr<QPDFLogger> silent_logger()
{
    auto logger = QPDFLogger::create();
    const auto discard = std::make_shared<Pl_Discard>();
    logger->setInfo(discard);
    logger->setWarn(discard);
    logger->setError(discard);
    return logger;
}

// 24 bytes from qpdf's own secure random source, as hex: nobody needs to type it, and it never
// equals the person's password, which would give the person the owner's every permission.
std::string owner_password(const std::string& user)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string password;
    do {
        unsigned char bytes[24];
        QUtil::initializeWithRandomBytes(bytes, sizeof bytes);
        password.clear();
        for (const unsigned char b : bytes) {
            password += digits[b >> 4];
            password += digits[b & 0xf];
        }
    } while (password == user);
    return password;
}

std::string locked(std::string_view pdf, const std::string& user)
{
    QPDF qpdf;
    qpdf.setLogger(silent_logger());
    qpdf.setSuppressWarnings(true);
    // Our PDFs come from cairo whole; one that qpdf would have to rebuild has lost something, and a
    // person's slip missing a part must not go out.
    qpdf.setAttemptRecovery(false);
    qpdf.processMemoryFile("slip.pdf", pdf.data(), pdf.size());

    QPDFWriter writer(qpdf);
    writer.setOutputMemory();
    // Streams are copied as cairo compressed them, only encrypted: none is decoded, and none that
    // cairo left uncompressed is compressed now, so the pages are cairo's to the byte.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    const std::string owner = owner_password(user);
    writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), /*allow_accessibility=*/true,
                                     /*allow_extract=*/false, /*allow_assemble=*/false,
                                     /*allow_annotate_and_form=*/false, /*allow_form_filling=*/false,
                                     /*allow_modify_other=*/false, qpdf_r3p_full, /*encrypt_metadata_aes=*/true);
    writer.write();
    // Objects are read as they are written, so a damaged one is found only now; qpdf warns about
    // some damage without recovering, and leaves out what it could not read.
    if (qpdf.anyWarnings())
        throw workbook::Error(damaged_pdf);
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

}  // namespace

bool is_valid_password(std::string_view password)
{
    if (password.empty() || password.size() > max_password_length)
        return false;
    for (const char c : password)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

std::string lock_pdf(std::string_view pdf, std::string_view user_password)
{
    if (!is_valid_password(user_password))
        throw workbook::Error("PDF 密码必须是 1 到 127 个英文字母、数字、空格或英文符号，不能有中文或其他字符。");
    try {
        return locked(pdf, std::string(user_password));
    } catch (const workbook::Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // qpdf reports damage as QPDFExc and some of it as a plain runtime_error or logic_error;
        // its text is English and may quote the file's bytes, so it is never shown.
        throw workbook::Error(damaged_pdf);
    }
}

}  // namespace pdf_lock
