#pragma once

#include <QStringView>

namespace fw {

// v truncated toward zero and held at the int range; not a number gives 0. Converting a double
// outside the range straight to int would be undefined.
int SaturatingInt(double v);

struct LeadingInteger {
    bool found = false;    // at least one digit was read
    bool inRange = true;   // the digits' value fits in 32 bits
    int value = 0;         // held at the limit for its sign when it does not fit
};

// The leading integer of text as the C library's wcstol reads it in base 10: white space, one
// optional sign, then ASCII digits up to the first other character, which ends it.
LeadingInteger ReadLeadingInteger(QStringView text);

} // namespace fw
