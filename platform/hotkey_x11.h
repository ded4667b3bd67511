#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>

struct xcb_connection_t;

// The global Ctrl+Alt+T key: a passive key grab on the root window, with
// the NumLock and CapsLock variants (X11 matches modifiers exactly). The
// platform layer has no Qt Gui, so the caller hands over Qt's connection.
class THotKeyX11 : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    THotKeyX11(xcb_connection_t* connection, quint32 rootWindow, QObject* parent = nullptr);
    ~THotKeyX11() override;

    // False when the key is unknown or the server refuses a grab (another
    // program holds it: BadAccess); nothing stays grabbed then.
    bool Register();
    void Unregister();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void Pressed();

private:
    xcb_connection_t* Connection;
    quint32 Root;
    quint8 KeyCode = 0;
    QList<quint16> Grabbed;
    quint16 IgnoredMask = 0;
};
