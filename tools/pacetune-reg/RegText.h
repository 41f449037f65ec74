// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"

#include <QString>
#include <QTextStream>

// How the tool spells keys, value types and value data on its command line and in its output,
// in the manner of reg.exe.
namespace regtool {

struct KeyName {
    platform::RegKey root = 0;
    QString path;  // below the root, without a leading backslash; empty for the root itself
};

// Reads "HKLM\System\X" or "HKEY_LOCAL_MACHINE\System\X" (any case, one trailing backslash
// allowed). On failure error says what is wrong.
bool parseKeyName(const QString& text, KeyName* key, QString* error);
// The same, for a registration file's key lines; key->path's buffer is used again.
bool parseKeyName(QStringView text, KeyName* key, QString* error);
// "HKEY_LOCAL_MACHINE\System\X".
QString displayKeyName(platform::RegKey root, const QString& path);

// "REG_SZ" and the like; unknown types as "REG_0x1F".
QString typeName(platform::RegType type);
// The types the registry has beyond those every backend names.
inline constexpr platform::RegType kRegDwordBigEndian = 5;
inline constexpr platform::RegType kRegLink = 6;
inline constexpr platform::RegType kRegFullResourceDescriptor = 9;

// Reads the types that add accepts, by any of reg.exe's names for them.
bool parseTypeName(const QString& text, platform::RegType* type);
// "REG_NONE, REG_SZ, ... or REG_QWORD": the names parseTypeName takes.
QString writableTypeNames();

// The data as query shows it; separator parts the strings of REG_MULTI_SZ data.
QString displayData(const platform::RegValue& value,
                    const QString& separator = QStringLiteral("\\0"));
// The data of add's /d for type; separator splits REG_MULTI_SZ.
bool parseData(platform::RegType type, const QString& text, QChar separator, QByteArray* data,
               QString* error);

// A value's name as the output shows it: "(Default)" for the unnamed one.
QString shownName(const QString& name);

// How query lists values: the text shown between the strings of REG_MULTI_SZ data (/se) and
// whether each type comes with its number (/z).
struct Listing {
    QString separator = QStringLiteral("\\0");
    bool typeNumbers = false;
};
// One value's line in a listing: "    NAME    TYPE    DATA".
QString valueLine(const QString& name, const platform::RegValue& value, const Listing& listing);
// The same written to out a piece at a time, for values of any size.
void writeValueLine(QTextStream& out, const QString& name, const platform::RegValue& value,
                    const Listing& listing);

// The strings of REG_MULTI_SZ data, without the empty one that ends the list.
QStringList decodeMultiString(const QByteArray& data);
QByteArray encodeMultiString(const QStringList& parts);

}  // namespace regtool
