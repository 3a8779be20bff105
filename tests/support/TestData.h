#pragma once

// The public conformance images under TANDREL_TESTDATA. Where they are missing a test is
// skipped, saying why; with TANDREL_REQUIRE_TESTDATA=1 (scripts/test) it fails instead, so a
// run that checked none of them cannot pass.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTest>

namespace test {

// TANDREL_TESTDATA/sub when the folder sub/probe (sub itself without probe) is there;
// empty otherwise.
inline QString TestDataDir(const QString& sub, const QString& probe = QString())
{
    const QString root = qEnvironmentVariable("TANDREL_TESTDATA");
    if (root.isEmpty())
        return {};
    const QString dir = root + QLatin1Char('/') + sub;
    return QDir(probe.isEmpty() ? dir : dir + QLatin1Char('/') + probe).exists() ? dir : QString();
}

inline bool TestDataRequired()
{
    return qEnvironmentVariableIntValue("TANDREL_REQUIRE_TESTDATA") != 0;
}

// folder is the one looked for, below TANDREL_TESTDATA.
inline QByteArray MissingTestData(const QString& folder)
{
    const QString root = qEnvironmentVariable("TANDREL_TESTDATA");
    const QString where = root.isEmpty()
        ? QStringLiteral("TANDREL_TESTDATA is not set, so there is no folder %1").arg(folder)
        : QStringLiteral("there is no folder %1/%2").arg(root, folder);
    return QStringLiteral("public test images missing: %1 (the CMake cache variable TANDREL_TESTDATA "
                          "names the folder holding bmpsuite and pngsuite)")
        .arg(where)
        .toLocal8Bit();
}

} // namespace test

// Ends the running test function (or a helper of one): skipped, or failed when the images are
// required. folder as for test::MissingTestData. Qt takes a failure in a _data function as
// fatal and runs nothing more, so a data function adds one empty row that comes here instead.
#define TANDREL_MISSING_TESTDATA(folder)                              \
    do {                                                              \
        const QByteArray tandrelWhy_ = test::MissingTestData(folder); \
        if (test::TestDataRequired())                                 \
            QFAIL(tandrelWhy_.constData());                           \
        else                                                          \
            QSKIP(tandrelWhy_.constData());                           \
    } while (false)
