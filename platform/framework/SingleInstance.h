#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace fw {

// One running program per user session, through the session bus: the first instance owns a
// well-known name and answers the freedesktop org.freedesktop.Application calls on it; a later
// start hands its files to that instance and ends. Without a session bus every start runs alone.
class SingleInstance {
public:
    using OpenFiles = std::function<void(const QStringList& files)>;
    using Activate = std::function<void()>;

    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Start { Alone, First, HandedOver };

    // Owns service (a bus name such as "org.example.Program") and serves it from here on:
    // First. When another instance owns it, passes files to it (Open, or Activate when there
    // are none): HandedOver. Alone when there is no session bus or the other instance does not
    // answer. files are absolute paths.
    Start Claim(const QString& service, const QStringList& files, OpenFiles open, Activate activate);

    // The object path the freedesktop rules give a bus name: "/org/example/Program".
    static QString ObjectPath(const QString& service);

private:
    std::unique_ptr<QObject> object_;
    QString service_;
};

} // namespace fw
