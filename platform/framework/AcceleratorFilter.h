#pragma once

#include "platform/framework/Resources.h"

#include <QObject>

#include <vector>

class QKeyEvent;

namespace fw {

class MDIFrameWnd;

// Translates keys anywhere in the frame's window through its key table before
// any control sees them; a matched key is used up even when its command is
// disabled. Inactive while a modal dialog is open.
class AcceleratorFilter : public QObject {
public:
    AcceleratorFilter(MDIFrameWnd* frame, std::vector<AccelRes> table);
    ~AcceleratorFilter() override;

    // The command of the first matching entry, or 0.
    static int Match(const std::vector<AccelRes>& table, const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MDIFrameWnd* frame_;
    std::vector<AccelRes> table_;
};

} // namespace fw
