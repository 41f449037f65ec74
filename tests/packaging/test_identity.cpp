// SPDX-License-Identifier: MIT
// The program's identity against the files that a desktop finds it by: the desktop entry and
// the AppStream metainfo must carry the id, the icon name and the version the program announces.
#include "shell/ApplicationIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QStringList>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// What the test reads of the metainfo file.
struct Metainfo {
    QString id;
    QString launchable;
    QStringList binaries;
    QStringList releases;  // versions, newest first as the file lists them
    QString error;
};

Metainfo readMetainfo(const QString& path) {
    Metainfo info;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        info.error = file.errorString();
        return info;
    }
    QXmlStreamReader xml(&file);
    QStringList open;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        const QString parent = open.isEmpty() ? QString() : open.last();
        const QString name = xml.name().toString();
        open.append(name);
        if (name == QLatin1String("release") && parent == QLatin1String("releases")) {
            info.releases.append(xml.attributes().value(QLatin1String("version")).toString());
        } else if (name == QLatin1String("id") && parent == QLatin1String("component")) {
            info.id = xml.readElementText();
            open.removeLast();
        } else if (name == QLatin1String("launchable")) {
            info.launchable = xml.readElementText();
            open.removeLast();
        } else if (name == QLatin1String("binary") && parent == QLatin1String("provides")) {
            info.binaries.append(xml.readElementText());
            open.removeLast();
        }
    }
    if (xml.hasError()) {
        info.error = xml.errorString();
    }
    return info;
}

}  // namespace

class TestIdentity : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { shell::setApplicationIdentity(*qGuiApp); }
    void desktopEntryIsTheOneTheProgramNames();
    void metainfoDescribesThisProgramAndVersion();
};

void TestIdentity::desktopEntryIsTheOneTheProgramNames() {
    const QString id = QGuiApplication::desktopFileName();
    QVERIFY(!id.isEmpty());
    QCOMPARE(QFileInfo(QStringLiteral(PACETUNE_DESKTOP_FILE)).fileName(),
             id + QStringLiteral(".desktop"));

    QSettings entry(QStringLiteral(PACETUNE_DESKTOP_FILE), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), id);
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("pacetune"));
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")).toString(),
             QCoreApplication::applicationName());
}

void TestIdentity::metainfoDescribesThisProgramAndVersion() {
    const Metainfo info = readMetainfo(QStringLiteral(PACETUNE_METAINFO_FILE));
    QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
    const QString id = QGuiApplication::desktopFileName();
    QCOMPARE(info.id, id);
    QCOMPARE(info.launchable, id + QStringLiteral(".desktop"));
    QCOMPARE(info.binaries,
             (QStringList{QStringLiteral("pacetune"), QStringLiteral("pacetune-reg")}));
    QVERIFY2(!info.releases.isEmpty(), "the metainfo lists no release");
    QCOMPARE(info.releases.first(), QCoreApplication::applicationVersion());
}

QTEST_MAIN(TestIdentity)
#include "test_identity.moc"
