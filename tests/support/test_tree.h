#pragma once

#include "core/ui_host.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

// A throwaway program tree: the root is a temporary folder with the usual
// top folders, and HOME, XDG_* and TANDRIL_HOSTS_FILE point inside it, so a
// test never touches the real user's files. The root is made the program
// folder of core for the tree's lifetime.
class TTestTree {
public:
    TTestTree();
    ~TTestTree();
    TTestTree(const TTestTree&) = delete;
    TTestTree& operator=(const TTestTree&) = delete;

    bool IsValid() const { return Dir.isValid(); }
    // The root, with a trailing "/".
    QString Root() const;
    // Root() + relative.
    QString Path(const QString& relative) const;
    // Writes bytes to Root() + relative, creating folders.
    void Write(const QString& relative, const QByteArray& bytes) const;
    QByteArray Read(const QString& relative) const;
    // The shipped resources (resources/) laid into the tree.
    void CopyResources() const;
    // The real tandril binary copied into Root()/tandril; returns its path.
    QString InstallProgram() const;
    QString Home() const { return Path("home"); }

private:
    QTemporaryDir Dir;
};

// Records what the lower layers would show.
class TRecordingUiHost : public TUiHost {
public:
    struct TBox {
        TBoxKind Kind;
        QString Text;
    };
    struct TBalloon {
        QString Text;
        int Kind;
        int Ms;
    };
    TRecordingUiHost();
    ~TRecordingUiHost() override;
    void ShowBox(TBoxKind kind, const QString& text) override { Boxes.append({kind, text}); }
    void ShowBalloon(const QString& text, int kind, int ms) override { Balloons.append({text, kind, ms}); }
    QList<TBox> Boxes;
    QList<TBalloon> Balloons;
};

// A TCP port on 127.0.0.1 that was free a moment ago and that no other
// test of this machine was handed in the last half hour.
int FreePort();
bool RunningAsRoot();
