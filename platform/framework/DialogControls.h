#pragma once

#include <QRect>

#include <functional>
#include <map>

class QFont;
class QWidget;

namespace fw {

struct DialogRes;

// Pixels of a dialog-unit rectangle for a font: horizontal units are a quarter
// of the average character width, vertical ones an eighth of its height.
QRect MapDialogUnits(const QFont& font, int x, int y, int cx, int cy);

// Builds a template's controls inside parent, in template order (which is the
// tab order), and reports their notifications as (control id, code).
std::map<int, QWidget*> BuildDialogControls(QWidget* parent, const DialogRes& res,
                                            std::function<void(int id, int code)> notify);

} // namespace fw
