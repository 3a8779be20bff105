/*
 * Shows a modal message box through Qt and translates between the numeric style and answer codes
 * and Qt's own buttons and icons. MessageBoxById finds the text, from the resources or a built-in
 * fallback, fills in its argument and hands over to MessageBox.
 */
#include "platform/framework/MessageBox.h"

#include "platform/framework/Application.h"
#include "platform/framework/Resources.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>

namespace fw {

namespace {

// Covers a string the resources lack; any other number gives an empty message.
QString defaultText(int id)
{
    switch (id) {
    case IDP_ASK_TO_SAVE: return QStringLiteral("Save changes to %1?");
    case IDP_PARSE_INT: return QStringLiteral("Please enter an integer.");
    case IDP_FAILED_TO_SAVE_DOC: return QStringLiteral("Failed to save document.");
    default: return QString();
    }
}

} // namespace

int MessageBox(const QString& text, unsigned style)
{
    // A dialog that is already modal is preferred as owner, so the box is tied to it and not to a
    // window beneath.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    const Application* app = Application::Get();
    QMessageBox box(owner);
    box.setWindowTitle(app ? app->AppName() : QString());
    box.setText(text);
    // The style packs two independent fields: 0xF0 selects the icon and 0x0F the buttons. An
    // unknown icon value shows none, and an unknown button value shows OK alone.
    switch (style & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (style & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // A message that comes up under a busy cursor still takes the pointer.
    const bool busy = QApplication::overrideCursor() != nullptr;
    // Override cursors form a stack, so the arrow is pushed only over a busy cursor and popped
    // under the same condition; an unpaired restore would remove the caller's cursor.
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const int answer = box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
    switch (answer) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Ok: return IDOK;
    // Any other result counts as OK when OK was the only choice, and as Cancel otherwise.
    default: return (style & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    }
}

int MessageBoxById(int stringId, unsigned style, const QString& arg)
{
    QString text = Resources::HasString(stringId) ? Resources::String(stringId) : defaultText(stringId);
    // Calling arg on text without a place marker would make Qt log a warning.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(arg);
    return MessageBox(text, style);
}

} // namespace fw
