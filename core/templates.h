#pragma once

#include <QString>

// Templates ship in bin/tandril/tpl/; the program reads the user's copy in
// usr/tpl/, made from the shipped one when it is missing and never
// overwritten, so the user's edits last.

QString GetShippedTemplatePath(const QString& fileName); // <root>bin/tandril/tpl/<fileName>
QString GetUserTemplatePath(const QString& fileName);    // <root>usr/tpl/<fileName>
// Copies the shipped template to usr/tpl/ when the user's copy is missing
// (a missing shipped one copies nothing); returns the user's copy's path.
QString EnsureUserTemplate(const QString& fileName);
