/*
 * Maps each status code named in the switch to its enumerator's name as heap text, which
 * argument-dependent lookup finds when a QCOMPARE of two codes fails, and registers the type so
 * that addColumn and QFETCH can carry it.
 */
#pragma once

// Lets QTest take codecs::StatusCode as a column and print it by name.

#include "platform/codecs/Status.h"

#include <QMetaType>
#include <QTest>

namespace codecs {

inline char* toString(const StatusCode& code)
{
    // Stays for a value outside the cases below.
    const char* name = "?";
    switch (code) {
    case StatusCode::Ok: name = "Ok"; break;
    case StatusCode::Truncated: name = "Truncated"; break;
    case StatusCode::TooLarge: name = "TooLarge"; break;
    case StatusCode::BadHeader: name = "BadHeader"; break;
    case StatusCode::BadData: name = "BadData"; break;
    case StatusCode::Unsupported: name = "Unsupported"; break;
    case StatusCode::NoMemory: name = "NoMemory"; break;
    case StatusCode::NotRecognised: name = "NotRecognised"; break;
    case StatusCode::NoImage: name = "NoImage"; break;
    case StatusCode::ReadFailed: name = "ReadFailed"; break;
    case StatusCode::WriteFailed: name = "WriteFailed"; break;
    case StatusCode::DiskFull: name = "DiskFull"; break;
    case StatusCode::FileTooLarge: name = "FileTooLarge"; break;
    case StatusCode::Cancelled: name = "Cancelled"; break;
    }
    // QTest releases the text with delete[], so it must be a heap copy.
    return qstrdup(name);
}

} // namespace codecs

Q_DECLARE_METATYPE(codecs::StatusCode)
