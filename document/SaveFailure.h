#pragma once

#include "platform/codecs/Status.h"

#include <QString>

// Why a save failed, as a sentence for the user; empty when nothing more is
// known than that it failed.
QString SaveFailureReason(const codecs::Status& status);
