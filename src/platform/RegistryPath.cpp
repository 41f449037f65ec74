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
    // Windows upper-cases names to compare them; upper-casing (rather than folding) keeps
    // pairs such as German sharp s distinct, as they are there.
    return name.toUpper();
}

}  // namespace platform
