/*
 * Reads a filter text by splitting it at "|" into alternating labels and pattern lists, either to
 * find the entry that lists an extension or to get the first extension of a given entry.
 */
#include "platform/framework/FileFilter.h"

#include <QStringList>

namespace fw {

unsigned FilterIndexForExtension(const QString& filter, const QString& extension)
{
    if (extension.isEmpty())
        return 0;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // An empty label ends the list. In "PNG|*.png|All|*.*||" the label "All" sits at i = 2, so a
    // match there returns 2 / 2 + 1 = 2.
    for (int i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2)
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';')))
            if (pattern.trimmed().compare(QLatin1Char('*') + extension, Qt::CaseInsensitive) == 0)
                return unsigned(i / 2 + 1);
    return 0;
}

QString FilterFirstExtension(const QString& filter, int index)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Entry 1 needs parts[3] for its patterns, so shorter text gives an empty result.
    if (index < 0 || 2 * index + 1 >= parts.size() || parts[2 * index].isEmpty())
        return QString();
    const QString first = parts[2 * index + 1].split(QLatin1Char(';')).first().trimmed();
    if (!first.startsWith(QStringLiteral("*.")))
        return QString();
    const QString extension = first.mid(2);
    return extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('?')) ? QString() : extension;
}

} // namespace fw
