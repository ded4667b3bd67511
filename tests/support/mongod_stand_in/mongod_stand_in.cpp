// tandril_mongod_stand_in -f <mongod.conf>
// Reads port:, bindIp:, dbPath: and path: (the log file) from the file, as
// mongod does; refuses a dbPath that is missing or no folder (exit 100) and a
// port that is taken (exit 48); listens there without speaking the wire
// protocol, and ends on SIGINT or SIGTERM.
#include "tests/support/quit_on_signals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>

namespace {

// The value of the first "key:" line (any indentation), quotes removed.
QString Value(const QStringList& lines, const QString& key) {
    // Nesting is ignored: the first matching line anywhere counts. The match is at the start of
    // the trimmed line and case-sensitive, so "path" does not pick up "dbPath:", nor does a line
    // commented out with "#" match.
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (!line.startsWith(key + ':')) continue;
        QString value = line.mid(key.size() + 1).trimmed();
        // Only a matching pair is removed: "/data" in quotes becomes /data, while a lone quote
        // character stays, which the length check ensures.
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

void Log(const QString& path, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    if (path.isEmpty()) return;
    QFile log(path);
    if (log.open(QIODevice::Append))
        log.write((QDateTime::currentDateTime().toString(Qt::ISODate) + ' ' + text + '\n').toUtf8());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype f = args.indexOf(QStringLiteral("-f"));
    if (f < 0 || f + 1 >= args.size()) {
        std::fprintf(stderr, "usage: mongod -f <mongod.conf>\n");
        return 2;
    }
    QFile conf(args[f + 1]);
    if (!conf.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Error reading config file: %s\n", qPrintable(conf.fileName()));
        return 2;
    }
    const QStringList lines = QString::fromUtf8(conf.readAll()).split('\n');
    const QString logPath = Value(lines, QStringLiteral("path"));
    const QString dbPath = Value(lines, QStringLiteral("dbPath"));
    const QString portText = Value(lines, QStringLiteral("port"));
    // Without a port line the default is 27017, the usual mongod port.
    const quint16 port = portText.isEmpty() ? 27017 : quint16(portText.toUInt());
    QString bindIp = Value(lines, QStringLiteral("bindIp"));
    if (bindIp.isEmpty()) bindIp = QStringLiteral("127.0.0.1");

    // Checked before any listening, so a bad dbPath ends with 100 even when the port is taken too.
    if (dbPath.isEmpty() || !QFileInfo(dbPath).isDir()) {
        Log(logPath, QStringLiteral("NonExistentPath: Data directory %1 not found.").arg(dbPath));
        return 100;
    }
    // The list keeps the servers listening until main returns. Shared pointers are used because a
    // QTcpServer cannot be copied into a list.
    QList<std::shared_ptr<QTcpServer>> servers;
    for (const QString& ip : bindIp.split(',', Qt::SkipEmptyParts)) {
        auto server = std::make_shared<QTcpServer>();
        if (!server->listen(QHostAddress(ip.trimmed()), port)) {
            Log(logPath, QStringLiteral("Error setting up listener: %1:%2 %3")
                             .arg(ip.trimmed())
                             .arg(port)
                             .arg(server->errorString()));
            // One address that fails is enough to give up; listeners already opened close as the
            // list is destroyed.
            return 48;
        }
        // Captures the plain pointer, since a shared one held by the server's own connection would
        // keep the server alive forever. Connections are taken from the queue though nothing is
        // sent, because Qt stops accepting when too many are pending.
        QObject::connect(server.get(), &QTcpServer::newConnection, server.get(), [s = server.get()] {
            while (QTcpSocket* socket = s->nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
        servers.append(server);
    }

    if (!QuitOnSignals(app, [&](int sig) {
            Log(logPath, QStringLiteral("Received signal %1, shutting down").arg(sig));
        }))
        return 1;

    // Comes after every address listens, so a test may take this line as the sign that it can
    // connect.
    Log(logPath,
        QStringLiteral("Waiting for connections on port %1 (stand-in, dbPath %2)").arg(port).arg(dbPath));
    return app.exec();
}
