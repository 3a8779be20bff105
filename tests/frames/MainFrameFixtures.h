#pragma once

// The main frame of a program run and the zoom bar's controls, as the frames' tests reach them.
#include "frames/MainFrame.h"
#include "res/Ids.h"
#include "support/ProgramRun.h"

#include <QCheckBox>
#include <QComboBox>

namespace main_frame_fixture {

inline MainFrame* Frame(const test::ProgramRun& run)
{
    return dynamic_cast<MainFrame*>(run.app->GetMainWnd());
}

inline QComboBox* ZoomCombo(const test::ProgramRun& run)
{
    return qobject_cast<QComboBox*>(Frame(run)->zoomBar.GetDlgItem(IDC_ZOOM));
}

inline QCheckBox* ResizeBox(const test::ProgramRun& run)
{
    return qobject_cast<QCheckBox*>(Frame(run)->zoomBar.GetDlgItem(IDC_RESIZE_WINDOW));
}

} // namespace main_frame_fixture
