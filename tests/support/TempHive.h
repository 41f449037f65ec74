#pragma once

#include "RegistryProbe.h"
#include "platform/registry/HiveRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace detail {

// The hive file and its registry object, made before the probe that works on them.
class TempHiveFile {
protected:
    TempHiveFile()
        : hadPrevious_(qEnvironmentVariableIsSet("PACETUNE_REGISTRY")),
          previous_(qgetenv("PACETUNE_REGISTRY")),
          path_(dir_.filePath(QStringLiteral("registry.db"))),
          hive_(std::make_unique<platform::HiveRegistry>(path_)) {
        if (!dir_.isValid()) {
            QTest::qFail("TempHive: no temporary folder", __FILE__, __LINE__);
        }
        qputenv("PACETUNE_REGISTRY", QFile::encodeName(path_));
    }
    ~TempHiveFile() {
        hive_.reset();
        if (hadPrevious_) {
            qputenv("PACETUNE_REGISTRY", previous_);
        } else {
            qunsetenv("PACETUNE_REGISTRY");
        }
    }

    QTemporaryDir dir_;
    bool hadPrevious_;
    QByteArray previous_;
    QString path_;
    std::unique_ptr<platform::HiveRegistry> hive_;
};

}  // namespace detail

// A registry hive of its own for one test: registry.db in a fresh temporary folder. While the
// fixture lives, PACETUNE_REGISTRY names that file, so the code under test and every program
// the test starts use it. The probe's helpers prepare and inspect the machine.
class TempHive : private detail::TempHiveFile, public RegistryProbe {
public:
    TempHive() : RegistryProbe(*hive_) {}
    TempHive(const TempHive&) = delete;
    TempHive& operator=(const TempHive&) = delete;

    QString path() const { return path_; }
    QString dirPath() const { return dir_.path(); }
    platform::HiveRegistry& registry() { return *hive_; }

    // The file's bytes, empty when it does not exist.
    QByteArray fileBytes() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Refuses writing to the key from now on, as an access list would; creates it when missing.
    void deny(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        check(hive_->setDenied(root, path, true), QStringLiteral("denying %1").arg(path));
    }
    void allow(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        check(hive_->setDenied(root, path, false), QStringLiteral("allowing %1").arg(path));
    }
    bool isDenied(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        return hive_->isDenied(root, path);
    }
};
