// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/HiveRegistry.h"
#include "platform/registry/Registry.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <optional>

// A registry hive of its own for one test: registry.db in a fresh temporary folder. While the
// fixture lives, PACETUNE_REGISTRY names that file, so the code under test and every program
// the test starts use it. The helpers prepare and inspect the machine; a registry call that
// fails for another reason than a missing key or value fails the running test.
class TempHive {
public:
    TempHive()
        : hadPrevious_(qEnvironmentVariableIsSet("PACETUNE_REGISTRY")),
          previous_(qgetenv("PACETUNE_REGISTRY")) {
        path_ = dir_.filePath(QStringLiteral("registry.db"));
        if (!dir_.isValid()) {
            QTest::qFail("TempHive: no temporary folder", __FILE__, __LINE__);
        }
        qputenv("PACETUNE_REGISTRY", QFile::encodeName(path_));
        registry_ = std::make_unique<platform::HiveRegistry>(path_);
    }
    ~TempHive() {
        registry_.reset();
        if (hadPrevious_) {
            qputenv("PACETUNE_REGISTRY", previous_);
        } else {
            qunsetenv("PACETUNE_REGISTRY");
        }
    }
    TempHive(const TempHive&) = delete;
    TempHive& operator=(const TempHive&) = delete;

    QString path() const { return path_; }
    QString dirPath() const { return dir_.path(); }
    platform::HiveRegistry& registry() { return *registry_; }

    // The file's bytes, empty when it does not exist. Commits still in the write-ahead log are
    // copied into the file first, so that the bytes show every change, and only changes.
    QByteArray fileBytes() const {
        if (QFile::exists(path_ + QStringLiteral("-wal"))) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, SQLITE_OPEN_READWRITE,
                                nullptr) != SQLITE_OK ||
                // A read first, so that the connection knows the file uses the log.
                sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
                    SQLITE_OK ||
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                          nullptr) != SQLITE_OK) {
                fail(
                    QStringLiteral("TempHive: cannot fold the write-ahead log into %1").arg(path_));
            }
            sqlite3_close(db);
        }
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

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

    // Refuses writing to the key from now on, as an access list would; creates it when missing.
    void deny(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        check(registry_->setDenied(root, path, true), QStringLiteral("denying %1").arg(path));
    }
    void allow(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        check(registry_->setDenied(root, path, false), QStringLiteral("allowing %1").arg(path));
    }
    bool isDenied(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        return registry_->isDenied(root, path);
    }

    // Names of the key's sub-keys and values in the registry's order; empty when it is absent.
    QStringList subKeys(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        return names(root, path, true);
    }
    QStringList valueNames(const QString& path,
                           platform::RegKey root = platform::kHkeyLocalMachine) {
        return names(root, path, false);
    }

private:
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
        fail(
            QStringLiteral("TempHive: %1 failed: %2").arg(what, registry_->describeStatus(status)));
        return false;
    }
    static void fail(const QString& message) {
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }

    QTemporaryDir dir_;
    bool hadPrevious_;
    QByteArray previous_;
    QString path_;
    std::unique_ptr<platform::HiveRegistry> registry_;
};
