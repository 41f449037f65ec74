#pragma once

#include "platform/Registry.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Registration files as regedit writes and reads them: a REGEDIT4 header, [KEY] sections and
// "name"=data lines. We write UTF-8 with CRLF line ends and read both header forms.
namespace regtool {

struct RegFileValue {
    int line = 0;
    QString name;         // empty for the default value, written @
    bool remove = false;  // "name"=-
    platform::RegValue value;
};

struct RegFileSection {
    int line = 0;
    platform::RegKey root = 0;
    QString path;
    bool remove = false;  // [-KEY]
    QList<RegFileValue> values;
};

struct RegFileError {
    int line = 0;
    QString message;
};

// Reads the whole file; on the first error tells its line and what is wrong.
bool parseRegFile(const QByteArray& bytes, QList<RegFileSection>* sections, RegFileError* error);

// Writes the sections. Fails, naming the culprit, for a key or value name holding a line
// break, which no registration file can carry.
bool formatRegFile(const QList<RegFileSection>& sections, QByteArray* bytes, QString* error);

}  // namespace regtool
