#pragma once

#include "core/log.h"
#include "services/service_ui.h"
#include "tests/support/test_tree.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// What the data-folder tests share: a row that records its passing texts,
// stand-in initialisers, and readers of what was shown and logged.

class TRecordingRow : public TServiceUI {
public:
    void Update(int) override {}
    void HideAll() override {}
    void ShowNameText(const QString& caption, const QString& hint) override { Shown << caption << hint; }
    QStringList Shown;
};

// A stand-in program: a shell script, for initialisers that must fail, hang
// or show their arguments on demand, which the real ones cannot.
inline void LayScript(const TTestTree& tree, const QString& relative, const QByteArray& body) {
    tree.Write(relative, "#!/bin/sh\n" + body);
    QFile::setPermissions(tree.Path(relative), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The lines of a text, without an empty one after its last line end.
inline QStringList Lines(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

inline QStringList BoxTexts(const TRecordingUiHost& ui) {
    QStringList texts;
    for (const auto& box : ui.Boxes)
        texts << box.Text;
    return texts;
}

inline QString LogText() {
    QFile log(GetLogFilePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}
