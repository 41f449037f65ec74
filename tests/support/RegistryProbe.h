// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"

#include <QStringList>
#include <QTest>

#include <optional>

// Helpers that prepare and inspect a test's registry through the Registry interface, whichever
// backend is behind it. A registry call that fails for another reason than a missing key or
// value fails the running test.
class RegistryProbe {
public:
    explicit RegistryProbe(platform::Registry& registry) : registry_(&registry) {}
    RegistryProbe(const RegistryProbe&) = delete;
    RegistryProbe& operator=(const RegistryProbe&) = delete;

    // The value, or nothing when the key or the value is absent.
    std::optional<platform::RegValue> valueAt(platform::RegKey root, const QString& path,
                                              const QString& name) {
        const platform::RegKey key = openForReading(root, path);
        if (!key) {
            return std::nullopt;
        }
        platform::RegKeyCloser closer(*registry_, key);
        platform::RegValue value;
        const platform::RegStatus status = registry_->queryValue(key, name, &value);
        if (status == platform::kErrorFileNotFound) {
            return std::nullopt;
        }
        if (!check(status, QStringLiteral("reading %1 of %2").arg(name, path))) {
            return std::nullopt;
        }
        return value;
    }

    // The text of a REG_SZ value, or a null QString when the key or the value is absent.
    QString stringAt(platform::RegKey root, const QString& path, const QString& name) {
        const auto value = valueAt(root, path, name);
        if (!value) {
            return QString();
        }
        if (value->type != platform::kRegSz) {
            fail(QStringLiteral("%1 of %2 has type %3, not REG_SZ")
                     .arg(name, path)
                     .arg(value->type));
            return QString();
        }
        return platform::decodeRegString(value->data);
    }
    QString stringAt(const QString& path, const QString& name) {
        return stringAt(platform::kHkeyLocalMachine, path, name);
    }

    bool valueExists(const QString& path, const QString& name,
                     platform::RegKey root = platform::kHkeyLocalMachine) {
        return valueAt(root, path, name).has_value();
    }

    bool keyExists(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        const platform::RegKey key = openForReading(root, path);
        if (key) {
            registry_->closeKey(key);
        }
        return key != 0;
    }

    // Creates the key with every missing level.
    void createKey(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        platform::RegKey key = 0;
        if (check(registry_->createKey(root, path, platform::kKeyAllAccess, &key),
                  QStringLiteral("creating %1").arg(path))) {
            registry_->closeKey(key);
        }
    }

    // Stores a value, creating its key first when missing.
    void setValue(const QString& path, const QString& name, const platform::RegValue& value,
                  platform::RegKey root = platform::kHkeyLocalMachine) {
        platform::RegKey key = 0;
        if (!check(registry_->createKey(root, path, platform::kKeyAllAccess, &key),
                   QStringLiteral("creating %1").arg(path))) {
            return;
        }
        platform::RegKeyCloser closer(*registry_, key);
        check(registry_->setValue(key, name, value),
              QStringLiteral("writing %1 of %2").arg(name, path));
    }
    void setString(const QString& path, const QString& name, const QString& text,
                   platform::RegKey root = platform::kHkeyLocalMachine) {
        setValue(path, name, platform::RegValue{platform::kRegSz, platform::encodeRegString(text)},
                 root);
    }

    // Names of the key's sub-keys and values in the registry's order; empty when it is absent.
    QStringList subKeys(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        return names(root, path, true);
    }
    QStringList valueNames(const QString& path,
                           platform::RegKey root = platform::kHkeyLocalMachine) {
        return names(root, path, false);
    }

protected:
    // The opened key, or 0 when it is absent.
    platform::RegKey openForReading(platform::RegKey root, const QString& path) {
        platform::RegKey key = 0;
        const platform::RegStatus status =
            registry_->openKey(root, path, 0, platform::kKeyRead, &key);
        if (status == platform::kErrorFileNotFound) {
            return 0;
        }
        return check(status, QStringLiteral("opening %1").arg(path)) ? key : 0;
    }

    QStringList names(platform::RegKey root, const QString& path, bool keys) {
        QStringList result;
        const platform::RegKey key = openForReading(root, path);
        if (!key) {
            return result;
        }
        platform::RegKeyCloser closer(*registry_, key);
        for (std::uint32_t index = 0;; ++index) {
            QString name;
            const platform::RegStatus status =
                keys ? registry_->enumKey(key, index, &name)
                     : registry_->enumValue(key, index, &name, nullptr);
            if (status == platform::kErrorNoMoreItems ||
                !check(status, QStringLiteral("listing %1").arg(path))) {
                break;
            }
            result.append(name);
        }
        return result;
    }

    bool check(platform::RegStatus status, const QString& what) {
        if (status == platform::kErrorSuccess) {
            return true;
        }
        fail(QStringLiteral("%1 failed: %2").arg(what, registry_->describeStatus(status)));
        return false;
    }
    static void fail(const QString& message) {
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }

    platform::Registry* registry_;
};
