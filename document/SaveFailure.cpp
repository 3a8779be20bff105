/*
 * Picks the sentence that explains a failed save. Codes with wording of their own are answered
 * first; the rest fall back on the system's error text, if there is one.
 */
#include "document/SaveFailure.h"

QString SaveFailureReason(const codecs::Status& status)
{
    switch (status.code()) {
    case codecs::StatusCode::DiskFull:
        return QStringLiteral("The disk is full.");
    case codecs::StatusCode::FileTooLarge:
        return QStringLiteral("The file would be larger than the limit set for this session.");
    case codecs::StatusCode::TooLarge:
        // Without a format name the sentence would lack its subject, so the system's text is tried
        // instead.
        if (!status.format().empty())
            return QString::fromStdString(status.format()) + QStringLiteral(" cannot hold an image of this size.");
        break;
    default:
        break;
    }
    // The system's own words, made a sentence.
    if (status.systemError() == 0 || status.reason().empty())
        return QString();
    // The reason is not empty here, which taking the first character relies on.
    QString words = QString::fromLocal8Bit(status.reason());
    words[0] = words[0].toUpper();
    if (!words.endsWith(QLatin1Char('.')))
        words += QLatin1Char('.');
    return words;
}
