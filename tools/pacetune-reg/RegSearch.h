#pragma once

#include "platform/registry/Registry.h"

#include <QList>
#include <QString>

// What query looks for when it searches, with /f DATA or with /v NAME and /s: text that key
// names, value names or value data are to hold.
namespace regtool {

struct RegSearch {
    QString pattern;
    bool everything = false;  // the pattern *, which every text matches
    bool caseSensitive = false;
    bool exact = false;              // the whole text, not a part of it
    bool keys = true;                // the names of the keys below the one searched
    bool names = true;               // value names
    bool data = true;                // value data, as query shows it
    QList<platform::RegType> types;  // the value types searched; empty for every type

    bool matchesKey(const QString& name) const;
    // shownData is the data as query shows it.
    bool matchesValue(const QString& name, platform::RegType type, const QString& shownData) const;
    bool matchesText(const QString& text) const;
};

// Reads /t's comma-separated type names, such as "REG_SZ,REG_DWORD".
bool parseTypeList(const QString& text, QList<platform::RegType>* types, QString* error);

}  // namespace regtool
