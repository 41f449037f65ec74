// SPDX-License-Identifier: MIT
#include "RegText.h"

#include "platform/registry/RegistryPath.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>

using namespace platform;

namespace regtool {

namespace {

struct RootName {
    const char* shortName;
    const char* longName;  // as rootKeyName() gives it
    RegKey key;
};

constexpr RootName kRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", kHkeyLocalMachine},
    {"HKCU", "HKEY_CURRENT_USER", kHkeyCurrentUser},
    {"HKCR", "HKEY_CLASSES_ROOT", kHkeyClassesRoot},
    {"HKU", "HKEY_USERS", kHkeyUsers},
    {"HKCC", "HKEY_CURRENT_CONFIG", kHkeyCurrentConfig},
};

struct TypeName {
    const char* name;
    RegType type;
};

constexpr TypeName kTypes[] = {
    {"REG_NONE", kRegNone},
    {"REG_SZ", kRegSz},
    {"REG_EXPAND_SZ", kRegExpandSz},
    {"REG_BINARY", kRegBinary},
    {"REG_DWORD", kRegDword},
    {"REG_DWORD_BIG_ENDIAN", kRegDwordBigEndian},
    {"REG_LINK", kRegLink},
    {"REG_MULTI_SZ", kRegMultiSz},
    {"REG_RESOURCE_LIST", 8},
    {"REG_FULL_RESOURCE_DESCRIPTOR", kRegFullResourceDescriptor},
    {"REG_RESOURCE_REQUIREMENTS_LIST", 10},
    {"REG_QWORD", kRegQword},
};

// The types add can write, by the names reg.exe takes; the others exist in the hive only
// through import. REG_DWORD_LITTLE_ENDIAN is the registry's other name of REG_DWORD.
constexpr TypeName kWritableTypes[] = {
    {"REG_NONE", kRegNone},
    {"REG_SZ", kRegSz},
    {"REG_EXPAND_SZ", kRegExpandSz},
    {"REG_BINARY", kRegBinary},
    {"REG_DWORD", kRegDword},
    {"REG_DWORD_LITTLE_ENDIAN", kRegDword},
    {"REG_DWORD_BIG_ENDIAN", kRegDwordBigEndian},
    {"REG_LINK", kRegLink},
    {"REG_MULTI_SZ", kRegMultiSz},
    {"REG_FULL_RESOURCE_DESCRIPTOR", kRegFullResourceDescriptor},
    {"REG_QWORD", kRegQword},
};

// Case-insensitive equality of a root's name, quick for the ASCII text files hold.
bool sameRootName(QStringView text, QLatin1StringView name) {
    if (text.size() != name.size()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80) {
            // Beyond ASCII some letters fold onto ASCII ones (the Kelvin sign onto K).
            return text.compare(name, Qt::CaseInsensitive) == 0;
        }
        const auto upper = [](char16_t u) { return u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u; };
        if (upper(c) != upper(char16_t(name.at(i).unicode()))) {
            return false;
        }
    }
    return true;
}

// negative takes -N as the number that many below 2^64, as reg.exe takes it for REG_QWORD.
bool parseNumber(const QString& text, quint64 limit, bool negative, quint64* number) {
    bool ok = false;
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        *number = 0;
        return true;
    }
    const bool minus = negative && trimmed.startsWith(QLatin1Char('-'));
    if (minus) {
        trimmed.remove(0, 1);
    }
    const bool hex = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    if (trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('+'))) {
        return false;
    }
    *number = hex ? trimmed.mid(2).toULongLong(&ok, 16) : trimmed.toULongLong(&ok, 10);
    if (minus) {
        *number = 0 - *number;
    }
    return ok && *number <= limit;
}

}  // namespace

bool parseKeyName(const QString& text, KeyName* key, QString* error) {
    return parseKeyName(QStringView(text), key, error);
}

bool parseKeyName(QStringView text, KeyName* key, QString* error) {
    const auto invalid = [&](const QString& why) {
        *error = QStringLiteral("Invalid key name \"%1\": %2.").arg(text, why);
        return false;
    };
    if (text.startsWith(QLatin1String("\\\\"))) {
        return invalid(QStringLiteral("keys of other computers cannot be reached"));
    }
    QStringView rest = text;
    if (rest.endsWith(QLatin1Char('\\'))) {
        rest.chop(1);
    }
    qsizetype slash = 0;
    while (slash < rest.size() && rest[slash] != QLatin1Char('\\')) {
        ++slash;
    }
    if (slash == rest.size()) {
        slash = -1;
    }
    const QStringView rootText = slash < 0 ? rest : rest.left(slash);
    key->root = 0;
    for (const RootName& root : kRoots) {
        if (sameRootName(rootText, QLatin1StringView(root.shortName)) ||
            sameRootName(rootText, QLatin1StringView(root.longName))) {
            key->root = root.key;
            break;
        }
    }
    if (!key->root) {
        return invalid(
            QStringLiteral("it must begin with HKLM, HKCU, HKCR, HKU or HKCC, or "
                           "with their long forms such as HKEY_LOCAL_MACHINE"));
    }
    const QStringView path = slash < 0 ? QStringView() : rest.sliced(slash + 1);
    switch (checkRegistryPath(path)) {
        case kErrorSuccess:
            break;
        case kErrorInvalidParameter:
            return invalid(
                QStringLiteral("a key name is longer than %1 characters").arg(kMaxKeyNameLength));
        default:
            return invalid(QStringLiteral("it has an empty key name between backslashes"));
    }
    if (path.isEmpty()) {
        key->path = QString();
    } else {
        // Into the buffer key->path has, when it is its own.
        key->path.resize(path.size());
        std::copy(path.begin(), path.end(), key->path.begin());
    }
    return true;
}

QString displayKeyName(RegKey root, const QString& path) {
    return path.isEmpty() ? rootKeyName(root) : rootKeyName(root) + QLatin1Char('\\') + path;
}

QString typeName(RegType type) {
    for (const TypeName& known : kTypes) {
        if (known.type == type) {
            return QLatin1String(known.name);
        }
    }
    return QStringLiteral("REG_0x%1").arg(type, 0, 16);
}

bool parseTypeName(const QString& text, RegType* type) {
    for (const TypeName& writable : kWritableTypes) {
        if (text.compare(QLatin1String(writable.name), Qt::CaseInsensitive) == 0) {
            *type = writable.type;
            return true;
        }
    }
    return false;
}

QString writableTypeNames() {
    QStringList names;
    for (const TypeName& writable : kWritableTypes) {
        names.append(QLatin1String(writable.name));
    }
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QStringList decodeMultiString(const QByteArray& data) {
    QStringList parts;
    QString current;
    const qsizetype units = data.size() / 2;
    for (qsizetype i = 0; i < units; ++i) {
        const auto unit = qFromLittleEndian<quint16>(data.constData() + i * 2);
        if (unit == 0) {
            parts.append(current);
            current.clear();
        } else {
            current.append(QChar(unit));
        }
    }
    if (!current.isEmpty()) {
        parts.append(current);
    }
    while (!parts.isEmpty() && parts.last().isEmpty()) {
        parts.removeLast();
    }
    return parts;
}

QByteArray encodeMultiString(const QStringList& parts) {
    QByteArray data;
    for (const QString& part : parts) {
        data += encodeRegString(part);
    }
    data += QByteArray(2, '\0');
    return data;
}

QString displayData(const RegValue& value, const QString& separator) {
    switch (value.type) {
        case kRegSz:
        case kRegExpandSz:
        case kRegLink:
            return decodeRegString(value.data);
        case kRegMultiSz:
            return decodeMultiString(value.data).join(separator);
        // reg.exe reads REG_DWORD_BIG_ENDIAN as it stores it, as a REG_DWORD.
        case kRegDwordBigEndian:
        case kRegDword:
            if (value.data.size() == 4) {
                return QStringLiteral("0x%1").arg(
                    qFromLittleEndian<quint32>(value.data.constData()), 0, 16);
            }
            break;
        case kRegQword:
            if (value.data.size() == 8) {
                return QStringLiteral("0x%1").arg(
                    qFromLittleEndian<quint64>(value.data.constData()), 0, 16);
            }
            break;
        default:
            break;
    }
    return QString::fromLatin1(value.data.toHex().toUpper());
}

bool parseData(RegType type, const QString& text, QChar separator, QByteArray* data,
               QString* error) {
    switch (type) {
        case kRegSz:
        case kRegExpandSz:
        case kRegLink:
        // reg.exe stores REG_NONE data as it stores text.
        case kRegNone:
            *data = encodeRegString(text);
            return true;
        case kRegMultiSz: {
            // A separator at the end ends the list, as in reg.exe's "fax\0mail\0"; one alone
            // is a list of one empty string.
            const QString parted = separator.isNull() ? QStringLiteral("\\0") : QString(separator);
            QStringList parts = text.isEmpty() ? QStringList() : text.split(parted);
            if (parts.size() > 1 && parts.last().isEmpty()) {
                parts.removeLast();
            }
            if (parts.size() > 1 && parts.contains(QString())) {
                *error = QStringLiteral(
                             "REG_MULTI_SZ data \"%1\" holds an empty string, which "
                             "would end the list early.")
                             .arg(text);
                return false;
            }
            *data = encodeMultiString(parts);
            return true;
        }
        case kRegDword:
        case kRegDwordBigEndian:
        case kRegQword: {
            const bool dword = type != kRegQword;
            quint64 number = 0;
            if (dword && text.trimmed().isEmpty()) {
                *error = QStringLiteral("%1 needs its number as /d DATA.").arg(typeName(type));
                return false;
            }
            if (!parseNumber(text, dword ? 0xFFFFFFFFull : ~0ull, !dword, &number)) {
                *error = QStringLiteral(
                             "%1 data \"%2\" is not a number from 0 to %3 (decimal, or "
                             "hexadecimal after 0x).")
                             .arg(typeName(type), text,
                                  dword ? QStringLiteral("4294967295")
                                        : QStringLiteral("18446744073709551615"));
                return false;
            }
            data->resize(dword ? 4 : 8);
            // REG_DWORD_BIG_ENDIAN too is stored in the order reg.exe stores it, low byte first.
            if (dword) {
                qToLittleEndian<quint32>(quint32(number), data->data());
            } else {
                qToLittleEndian<quint64>(number, data->data());
            }
            return true;
        }
        default: {
            // Raw bytes, as hexadecimal digits, two to a byte; an odd count has a 0 put before
            // it, as reg.exe reads it.
            static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
            bool valid = true;
            for (const QChar c : text) {
                valid = valid && digits.contains(c);
            }
            if (!valid) {
                *error = QStringLiteral("%1 data \"%2\" must be hexadecimal digits.")
                             .arg(typeName(type), text);
                return false;
            }
            const QByteArray even = text.size() % 2 == 0 ? text.toLatin1() : '0' + text.toLatin1();
            *data = QByteArray::fromHex(even);
            return true;
        }
    }
}

QString shownName(const QString& name) {
    return name.isEmpty() ? QStringLiteral("(Default)") : name;
}

namespace {

QString listedType(RegType type, const Listing& listing) {
    return listing.typeNumbers ? QStringLiteral("%1 (%2)").arg(typeName(type)).arg(type)
                               : typeName(type);
}

// Whether displayData shows the value as its bytes in hex.
bool shownAsHex(const RegValue& value) {
    switch (value.type) {
        case kRegSz:
        case kRegExpandSz:
        case kRegLink:
        case kRegMultiSz:
            return false;
        case kRegDword:
        case kRegDwordBigEndian:
            return value.data.size() != 4;
        case kRegQword:
            return value.data.size() != 8;
        default:
            return true;
    }
}

}  // namespace

QString valueLine(const QString& name, const RegValue& value, const Listing& listing) {
    return QStringLiteral("    %1    %2    %3\n")
        .arg(shownName(name), listedType(value.type, listing),
             displayData(value, listing.separator));
}

void writeValueLine(QTextStream& out, const QString& name, const RegValue& value,
                    const Listing& listing) {
    out << "    " << shownName(name) << "    " << listedType(value.type, listing) << "    ";
    // A piece at a time, so that a value of any size takes no more than its own copy.
    constexpr qsizetype kPiece = 16 * 1024;
    if (shownAsHex(value)) {
        for (qsizetype at = 0; at < value.data.size(); at += kPiece) {
            out << QLatin1StringView(QByteArrayView(value.data)
                                         .sliced(at, qMin(kPiece, value.data.size() - at))
                                         .toByteArray()
                                         .toHex()
                                         .toUpper());
        }
    } else {
        const QString text = displayData(value, listing.separator);
        for (qsizetype at = 0; at < text.size(); at += kPiece) {
            out << QStringView(text).sliced(at, qMin(kPiece, text.size() - at));
        }
    }
    out << '\n';
}

}  // namespace regtool
