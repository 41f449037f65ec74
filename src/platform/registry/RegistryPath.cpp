// SPDX-License-Identifier: MIT
#include "RegistryPath.h"

namespace platform {

QString withoutLeadingBackslash(const QString& path) {
    return path.startsWith(QLatin1Char('\\')) ? path.mid(1) : path;
}

RegStatus splitRegistryPath(const QString& path, QStringList* components) {
    components->clear();
    const QString relative = withoutLeadingBackslash(path);
    if (relative.isEmpty()) {
        return kErrorSuccess;
    }
    const QStringList parts = relative.split(QLatin1Char('\\'));
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            components->clear();
            return kErrorBadPathname;
        }
        if (part.size() > kMaxKeyNameLength) {
            components->clear();
            return kErrorInvalidParameter;
        }
    }
    *components = parts;
    return kErrorSuccess;
}

QString foldRegistryName(const QString& name) {
    // Windows compares names by upper-casing them one character at a time, so a character whose
    // upper case is longer (German sharp s) stays itself, and "Größe" differs from "GROSSE".
    QList<uint> characters = name.toUcs4();
    for (uint& character : characters) {
        character = QChar::toUpper(character);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                             characters.size());
}

}  // namespace platform
