// SPDX-License-Identifier: MIT
// The real launcher of a freedesktop system behind a banner click: xdg-open gets the address.
#include "ServicesFixture.h"
#include "TestFiles.h"
#include "platform/ProgramLauncher.h"
#include "shell/MainWindow.h"
#include "shell/TabControl.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Points PATH at one folder while it lives.
class PathOverride {
public:
    explicit PathOverride(const QString& path) : previous_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(path));
    }
    ~PathOverride() { qputenv("PATH", previous_); }

private:
    QByteArray previous_;
};

}  // namespace

class TestRealLauncher : public QObject {
    Q_OBJECT

private slots:
    void realLauncherStartsXdgOpen();
    void missingXdgOpenIsShown();
};

void TestRealLauncher::realLauncherStartsXdgOpen() {
    QTemporaryDir bin;
    const QString script = bin.filePath("xdg-open");
    // Written aside and then renamed, so that a file seen is a file complete.
    QVERIFY(writeFile(script,
                      "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.$$.tmp\" && "
                      "/bin/mv \"$0.$$.tmp\" \"$0.$$.args\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PathOverride path(bin.path());

    platform::DesktopLauncher launcher;
    ServicesFixture f(nullptr, &launcher);
    shell::MainWindow window(f.services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QLabel*>("imgAds"), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QLabel*>("imgAds"), Qt::LeftButton);

    QDir dir(bin.path());
    QTRY_COMPARE_WITH_TIMEOUT(dir.entryList({"xdg-open.*.args"}, QDir::Files).size(), 2, 10000);
    for (const QString& name : dir.entryList({"xdg-open.*.args"}, QDir::Files)) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One argument, the address, handed over as it stands.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("1\nhttps://store.sponsor.example/\n"));
    }
    QVERIFY(f.messages.boxes.isEmpty());
}

void TestRealLauncher::missingXdgOpenIsShown() {
    QTemporaryDir empty;
    PathOverride path(empty.path());
    platform::DesktopLauncher launcher;
    ServicesFixture f(nullptr, &launcher);
    shell::MainWindow window(f.services);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SSTab1->setCurrentIndex(3);
    QTest::mouseClick(window.findChild<QLabel*>("imgAds4"), Qt::LeftButton);
    QCOMPARE(f.messages.boxes.size(), 1);
    QCOMPARE(f.messages.boxes[0].title, QStringLiteral("Linkpace 2000"));
    const QString& prompt = f.messages.boxes[0].prompt;
    QVERIFY2(prompt.startsWith("The sponsor page https://store.sponsor.example/ could not be "
                               "opened."),
             qPrintable(prompt));
    QVERIFY2(prompt.contains("xdg-open was not found on PATH"), qPrintable(prompt));
    QVERIFY(window.isVisible());
}

QTEST_MAIN(TestRealLauncher)
#include "test_launcher_posix.moc"
