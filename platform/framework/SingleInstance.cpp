/*
 * Lets one running process per user session own a D-Bus service name and receive the files of
 * later starts. Claim tries to take the name; the winner exports an adaptor whose slots run the
 * two callbacks, and a loser sends its files to the owner and waits for the answer. With no bus,
 * or no good answer, Claim reports Alone. The name and the exported object are held until the
 * SingleInstance is destroyed.
 */
#include "platform/framework/SingleInstance.h"

#include "platform/codecs/FilePath.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUrl>
#include <QVariantMap>

namespace fw {

namespace {

const char* const kInterface = "org.freedesktop.Application";
// A start that hands over waits this long for the running instance at most.
constexpr int kCallTimeoutMs = 5000;

// Full encoding keeps each URI plain ASCII, so a space in a file name travels as %20.
QStringList ToUris(const QStringList& files)
{
    QStringList uris;
    for (const QString& file : files)
        uris.append(codecs::FileUrl(file).toString(QUrl::FullyEncoded));
    return uris;
}

// The interface as freedesktop.org defines it; the session bus only lets the
// user's own processes call it.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationAdaptor(QObject* parent, SingleInstance::OpenFiles open, SingleInstance::Activate activate)
        : QDBusAbstractAdaptor(parent), open_(std::move(open)), activate_(std::move(activate))
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap&) { activate_(); }

    void Open(const QStringList& uris, const QVariantMap&)
    {
        QStringList files;
        for (const QString& uri : uris) {
            const QUrl url(uri);
            // URIs that are not local files are skipped; if none is left, the call still activates
            // the program.
            if (url.isLocalFile())
                files.append(codecs::PathOfFileUrl(url));
        }
        // Activation comes before the files are opened, and happens for an empty list too.
        activate_();
        if (!files.isEmpty())
            open_(files);
    }

    // The program names no actions; the call is part of the interface all the same.
    void ActivateAction(const QString&, const QVariantList&, const QVariantMap&) { activate_(); }

private:
    SingleInstance::OpenFiles open_;
    SingleInstance::Activate activate_;
};

} // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance()
{
    // object_ is set only when Claim returned First, so a start that handed over or runs alone
    // does not release a name it never held.
    if (object_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(ObjectPath(service_));
        bus.unregisterService(service_);
    }
}

// D-Bus object paths allow no dots or hyphens, so "org.example.My-App" becomes
// "/org/example/My_App". Both sides derive the path here, which is how the caller finds the
// owner's object.
QString SingleInstance::ObjectPath(const QString& service)
{
    QString path = QLatin1Char('/') + service;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::Start SingleInstance::Claim(const QString& service, const QStringList& files, OpenFiles open,
                                            Activate activate)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Start::Alone;
    // Owning the name first settles a race between two starts: only one can.
    QDBusConnectionInterface* names = bus.interface();
    // Without queueing, a start that loses learns it at once, and it cannot inherit the name later
    // when the owner quits.
    const auto reply = names->registerService(service, QDBusConnectionInterface::DontQueueService,
                                              QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        auto object = std::make_unique<QObject>();
        // The adaptor is a child of the object and is deleted with it; ExportAdaptors below
        // publishes its slots.
        new ApplicationAdaptor(object.get(), std::move(open), std::move(activate));
        if (!bus.registerObject(ObjectPath(service), object.get(), QDBusConnection::ExportAdaptors)) {
            // Giving the name back keeps later starts from calling a process that exports nothing
            // to answer them.
            bus.unregisterService(service);
            return Start::Alone;
        }
        object_ = std::move(object);
        service_ = service;
        return Start::First;
    }

    // Activate takes only the platform data map, while Open takes the URI list before it; the
    // arguments must match these signatures. The map is sent empty.
    QDBusMessage call = QDBusMessage::createMethodCall(service, ObjectPath(service), QLatin1String(kInterface),
                                                       files.isEmpty() ? QStringLiteral("Activate")
                                                                       : QStringLiteral("Open"));
    if (files.isEmpty())
        call << QVariantMap();
    else
        call << ToUris(files) << QVariantMap();
    // This blocks the starting process until the owner replies or the timeout passes. An error
    // reply counts as Alone, so the caller still knows its files were not accepted.
    const QDBusMessage answer = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage ? Start::HandedOver : Start::Alone;
}

} // namespace fw

#include "SingleInstance.moc"
