#include "platform/framework/compat/CommonControls.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleFactory>

namespace fw {

namespace {

// Every window of the multiple-document area asks the style for the same few
// title-bar icons, which it would otherwise load anew for each window.
class SharedIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option)
            return QProxyStyle::standardIcon(which, option, widget);
        auto it = icons_.constFind(which);
        if (it == icons_.constEnd())
            it = icons_.insert(which, QProxyStyle::standardIcon(which, nullptr, widget));
        return *it;
    }

private:
    mutable QHash<int, QIcon> icons_;
};

} // namespace

bool InitCommonControlsEx(unsigned descriptorSize, unsigned)
{
    if (descriptorSize != 8)
        return false;
    if (qApp && !dynamic_cast<SharedIconStyle*>(QApplication::style()))
        QApplication::setStyle(new SharedIconStyle(QStyleFactory::create(QApplication::style()->name())));
    return true;
}

} // namespace fw
