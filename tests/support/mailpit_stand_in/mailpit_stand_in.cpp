// tandril_mailpit_stand_in --smtp <ip:port> --log-file <file> [--quiet] [--listen <ip:port>]
// Greets with "220" on the SMTP address (and says "221" to QUIT), answers
// any HTTP request on the web address (--listen, else MP_UI_BIND_ADDR, else
// 127.0.0.1:8025), refuses a taken port (exit 1) and ends on SIGINT or SIGTERM.
#include "tests/support/quit_on_signals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

QString Option(const QStringList& args, const QString& name) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

// The file is opened anew for each line and closed on return, so a test reading it meanwhile sees
// whole messages. Without a path, or when the file cannot be opened, the text still goes to
// stderr.
void Log(const QString& path, const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    QFile log(path);
    if (!path.isEmpty() && log.open(QIODevice::Append))
        log.write((QDateTime::currentDateTime().toString(Qt::ISODate) + ' ' + text + '\n').toUtf8());
}

// Splits at the last colon, so "::1:8025" gives host "::1" and port 8025. An empty address, or one
// without a colon, fails before listen is tried.
bool Listen(QTcpServer& server, const QString& address) {
    const qsizetype colon = address.lastIndexOf(':');
    const QString host = address.left(colon);
    return colon > 0 && server.listen(QHostAddress(host), quint16(address.mid(colon + 1).toUInt()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString logPath = Option(args, QStringLiteral("--log-file"));
    const QString smtpAddress = Option(args, QStringLiteral("--smtp"));
    QString webAddress = Option(args, QStringLiteral("--listen"));
    if (webAddress.isEmpty()) webAddress = qEnvironmentVariable("MP_UI_BIND_ADDR");
    if (webAddress.isEmpty()) webAddress = QStringLiteral("127.0.0.1:8025");

    QTcpServer smtp;
    QTcpServer web;
    if (!Listen(smtp, smtpAddress)) {
        Log(logPath, QStringLiteral("[smtpd] cannot listen on %1: %2").arg(smtpAddress, smtp.errorString()));
        return 1;
    }
    if (!Listen(web, webAddress)) {
        Log(logPath, QStringLiteral("[http] cannot listen on %1: %2").arg(webAddress, web.errorString()));
        return 1;
    }
    // The handlers run only inside app.exec(). One signal may stand for several waiting
    // connections, hence the loop until null.
    QObject::connect(&smtp, &QTcpServer::newConnection, &smtp, [&smtp] {
        while (QTcpSocket* socket = smtp.nextPendingConnection()) {
            // A socket belongs to its server and would otherwise pile up there until the server is
            // destroyed.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // A line still lacking its end stays buffered for the next readyRead; several
                // lines arriving together are each answered.
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine().trimmed().toUpper();
                    if (line == "QUIT") {
                        socket->write("221 2.0.0 Bye\r\n");
                        // Closes only after the pending 221 has been sent.
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write("250 OK\r\n");
                }
            });
            // In SMTP the server speaks first, so the greeting does not wait for input.
            socket->write("220 localhost Mailpit ESMTP stand-in\r\n");
        }
    });
    QObject::connect(&web, &QTcpServer::newConnection, &web, [&web] {
        while (QTcpSocket* socket = web.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n")) return;
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                              "<title>Mailpit</title>Mailpit stand-in\n");
                // The answer has no Content-Length, so closing the connection is what marks the
                // end of the body.
                socket->disconnectFromHost();
            });
        }
    });

    // Capturing logPath by reference works because the event loop runs inside main, while its
    // locals live.
    if (!QuitOnSignals(app, [&](int sig) {
            Log(logPath, QStringLiteral("[mailpit] received signal %1, exiting").arg(sig));
        }))
        return 1;

    // Logged once both ports listen and the signal handlers are set, so this line can serve as the
    // sign of readiness.
    Log(logPath,
        QStringLiteral("[smtpd] accepting mail on %1, [http] web UI on %2").arg(smtpAddress, webAddress));
    return app.exec();
}
