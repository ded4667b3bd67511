#pragma once

#include <QList>

class TService;

// The fixed orders in which Start All starts and Stop All stops the servers.
// The window walks them; they stay here so that the orders can be checked
// without it.

// One server of Start All: its service (null until made) and its start routine.
struct TStartAllStep {
    TService* (*Service)();
    void (*Start)();
};
// Apache, Nginx, MySQL, Memcached, PHP server, Redis, MongoDB, PostgreSQL,
// Mailpit. The php-cgi pool follows them when Nginx is usable.
const QList<TStartAllStep>& StartAllOrder();

// Whether the Stop button names the server before its stop or after it.
enum class TNameShown { Before, After };

// One server of Stop All: its service, its stop routine, when it is named.
struct TStopAllStep {
    TService* (*Service)();
    void (*Stop)();
    TNameShown Shown;
};
// MySQL, Apache, MongoDB, PostgreSQL, Mailpit, PHP server, Memcached, Redis, Nginx.
const QList<TStopAllStep>& StopAllOrder();

// The service counts as running and its process is alive: a start would
// make a second server beside it (and report the live one failed).
bool IsRunningAlive(const TService& service);
