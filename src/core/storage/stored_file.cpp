/*
 * Reads small text files that may be damaged, and supplies the write loop used for whole files.
 * readStoredTextNow sorts a file into missing, good or damaged by its size, its UTF-8 and an
 * optional form check such as notJsonObject. A damaged file is logged, then left alone or renamed
 * aside, and gives no text. Failures to open or read throw instead. readStringAtMost is the
 * stricter variant, which throws when a file is too large.
 */
#include "core/storage/stored_file.h"

#include "core/common/json.h"
#include "core/logging/kestrune_logger.h"
#include "core/storage/app_files_io.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kestrune {

// The base class is initialised first, so the message is built from path and reason before the
// members move them away.
UnreadableFileException::UnreadableFileException(QString path, QString reason)
    : KestruneException(QStringLiteral("Cannot read %1: %2. The file was left as it is: correct "
                                       "it, or move it away to start again from the defaults.")
                            .arg(path, reason))
    , m_path(std::move(path))
    , m_reason(std::move(reason))
{}

namespace appfiles {

bool writeFully(QIODevice &device, QByteArrayView bytes)
{
    // A device may accept fewer bytes than offered: if 4 of 10 are taken, the next round offers
    // the remaining 6 from offset 4. Empty input succeeds without a write.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.data() + done, bytes.size() - done);
        // Zero counts as failure as well; otherwise a device that accepts nothing would keep this
        // loop running forever.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

namespace {

/// "<path>.damaged", or "<path>.damaged-2" and on when that exists.
QString freeDamagedNameNow(const QString &path)
{
    QString copy = path + QStringLiteral(".damaged");
    // exists() follows links and is false for a dangling one, so isSymLink catches that case. With
    // ".damaged" and ".damaged-2" taken, the result ends in ".damaged-3".
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".damaged-%1").arg(n);
    return copy;
}

/// Why the bytes are no text of a small file, or empty when they are; `text` gets them.
QString damageIn(const QByteArray &bytes, QString &text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // On invalid input the text still receives what could be decoded, so callers must look at the
    // returned reason before using it.
    text = decoder.decode(bytes);
    if (decoder.hasError())
        return QStringLiteral("the text is not valid UTF-8");
    return {};
}

QString tooLargeReason()
{
    return QStringLiteral("the file is larger than %1 bytes").arg(maxSmallFileBytes);
}

QString jsonFormDamage(const QString &text, bool wantsObject)
{
    // Blank text is not damage, so an empty file reaches the caller as empty text and is not moved
    // aside.
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<Json> parsed = json::tryParse(text.toUtf8());
    if (!parsed)
        return QStringLiteral("the text is not JSON");
    // For example, "[1]" passes as a list but is damage where an object is wanted, and a bare 3
    // fails both checks.
    if (wantsObject ? !parsed->is_object() : !parsed->is_array())
        return wantsObject ? QStringLiteral("the document is not a JSON object")
                           : QStringLiteral("the document is not a JSON list");
    return {};
}

} // namespace

QString notJsonObject(const QString &text)
{
    return jsonFormDamage(text, true);
}

QString notJsonArray(const QString &text)
{
    return jsonFormDamage(text, false);
}

StoredText readStoredTextNow(const QString &path, FormCheck form, DamagedFile damaged)
{
    const QFileInfo info(path);
    // A missing path, a dangling link or a directory gives a default StoredText, with nothing
    // logged or moved.
    if (!info.exists() || info.isDir())
        return {};
    QString reason;
    QString text;
    // Measured before opening, so an oversized file is never loaded.
    if (info.size() > maxSmallFileBytes) {
        reason = tooLargeReason();
    } else {
        QFile file(path);
        // Trouble with rights or the disk says nothing about the content, so it throws here and
        // the file is not moved aside as damaged.
        if (!file.open(QIODevice::ReadOnly))
            throw FileSystemException(QStringLiteral("Cannot open file"), path, file.errorString());
        // One byte more than allowed tells a file that grew since it was measured.
        const QByteArray bytes = file.read(maxSmallFileBytes + 1);
        if (file.error() != QFileDevice::NoError)
            throw FileSystemException(QStringLiteral("Cannot read file"), path, file.errorString());
        reason = bytes.size() > maxSmallFileBytes ? tooLargeReason() : damageIn(bytes, text);
        // The form check runs only on text that fits the limit and decoded without error; an empty
        // FormCheck accepts any such text.
        if (reason.isEmpty() && form)
            reason = form(text);
    }
    if (reason.isEmpty())
        return {std::move(text), false};

    if (damaged == DamagedFile::leave) {
        kestruneLogger().warning(
            QStringLiteral("%1 could not be read (%2) and was skipped").arg(path, reason));
        return {std::nullopt, true};
    }
    const QString copy = freeDamagedNameNow(path);
    // QFile::rename refuses to overwrite, so if the free name was taken in the meantime this fails
    // and nothing is lost.
    if (QFile::rename(path, copy)) {
        kestruneLogger().warning(QStringLiteral("%1 could not be read (%2) and starts again from "
                                                "the defaults; the file was kept in %3")
                                     .arg(path, reason, copy));
    } else {
        // A folder the console may not change (read-only): the file stays, and still reads
        // as the defaults.
        kestruneLogger().warning(
            QStringLiteral("%1 could not be read (%2) and reads as the defaults; it could not "
                           "be moved aside to %3")
                .arg(path, reason, copy));
    }
    // The flag is true whether or not the move worked, which tells damage from a good read.
    return {std::nullopt, true};
}

QCoro::Task<StoredText> readStoredText(QString path, FormCheck form, DamagedFile damaged)
{
    co_return readStoredTextNow(path, form, damaged);
}

QCoro::Task<std::optional<QString>> readStringAtMost(QString path, qint64 maxBytes)
{
    const auto tooLarge = [&] {
        return FormatException(
            QStringLiteral("The file '%1' is larger than %2 bytes and was not read")
                .arg(path)
                .arg(maxBytes));
    };
    const QFileInfo info(path);
    // A missing file or a directory passes this check, and readString then gives none for it.
    if (info.isFile() && info.size() > maxBytes)
        throw tooLarge();
    std::optional<QString> text = co_await readString(path);
    // A file that grew after the check: a UTF-16 unit is at least one byte of it.
    if (text && text->size() > maxBytes)
        throw tooLarge();
    co_return text;
}

} // namespace appfiles
} // namespace kestrune
