#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class TTestTree;

// What tests watch of the servers a tree runs, read from /proc and the
// servers' own files.

QByteArray ReadFileBytes(const QString& path);
// Waits (handling events) until text occurs at least times in the file.
bool WaitLogCount(const QString& log, const QByteArray& text, int times, int ms = 15000);

// Running processes whose argv[0] is program, ascending.
QList<qint64> ProcessesOf(const QString& program);
// The running children of parent, ascending.
QList<qint64> ChildrenOf(qint64 parent);
// The members of pids whose parent is not one of them.
QList<qint64> ParentsAmong(const QList<qint64>& pids);
// The masters of the nginx of that version folder (nginx titles its master
// "nginx: master process <program> ...").
QList<qint64> NginxMasters(const QString& nginxDir);

// etc/nginx/php_upstream.conf of the tree with one line per port, marked
// as prepared so that the first start keeps it (no default port is used).
void WriteUpstreams(const TTestTree& tree, const QList<int>& ports);
