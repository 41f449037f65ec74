// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Registration files as regedit writes and reads them: a header, [KEY] sections and
// "name"=data lines, with CRLF line ends. REGEDIT4 files are single-byte text and hold strings
// in hex form one byte a character; "Windows Registry Editor Version 5.00" files are UTF-16LE
// and hold such strings as UTF-16LE, as the registry does. Both are read; the second is
// written, as regedit and reg.exe write it today.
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

// Writes the sections in the version 5 format: UTF-16LE after a byte order mark. Fails, naming
// the culprit, for a key or value name holding a line break, which no registration file can
// carry.
bool formatRegFile(const QList<RegFileSection>& sections, QByteArray* bytes, QString* error);

}  // namespace regtool
