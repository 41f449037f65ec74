// Windows that stay centred at their size: moves and resizes that the window system makes are
// undone, without a tug of war against a window manager that insists.
#include "shell/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <optional>

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void sendHome_data();
    void sendHome();
    void windowGoesBackToTheCentre_data();
    void windowGoesBackToTheCentre();
    void keptWindowsOpenCentred();
};

namespace {

const QRect kHome(323, 197, 378, 373);
const QRect kAway(10, 20, 378, 373);

QPoint screenCentre() {
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

// A frameless window of fixed size, as the program's windows are.
std::unique_ptr<QWidget> makeFixedWindow(const QSize& size) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setFixedSize(size);
    return window;
}

// The window's frame geometry at each move or resize it is told of.
class GeometryLog : public QObject {
public:
    explicit GeometryLog(QWidget* window) : window_(window) { window->installEventFilter(this); }
    QList<QRect> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            seen << window_->frameGeometry();
        }
        return false;
    }

private:
    QWidget* window_;
};

QString toString(const QList<QRect>& rects) {
    QStringList parts;
    for (const QRect& rect : rects) {
        parts << QString("%1,%2 %3x%4")
                     .arg(rect.x())
                     .arg(rect.y())
                     .arg(rect.width())
                     .arg(rect.height());
    }
    return parts.join("; ");
}

}  // namespace

void TestWindowPlacement::sendHome_data() {
    // The times in a row of the sending home to make now, or 0 for none.
    QTest::addColumn<QRect>("found");
    QTest::addColumn<std::optional<shell::SentHome>>("last");
    QTest::addColumn<int>("timesInARow");
    using shell::SentHome;
    const auto sent = [](const QRect& from, int times, qint64 ago) {
        return std::optional<SentHome>(SentHome{from, times, ago});
    };
    const std::optional<SentHome> never;
    QTest::newRow("at home") << kHome << never << 0;
    QTest::newRow("at home after a tug of war") << kHome << sent(kAway, 3, 10) << 0;
    QTest::newRow("moved") << kAway << never << 1;
    QTest::newRow("resized in place") << QRect(323, 197, 500, 400) << never << 1;
    QTest::newRow("put back once") << kAway << sent(kAway, 1, 10) << 2;
    QTest::newRow("put back twice") << kAway << sent(kAway, 2, 999) << 3;
    QTest::newRow("put back a third time: it stays") << kAway << sent(kAway, 3, 10) << 0;
    QTest::newRow("there again, but a second later") << kAway << sent(kAway, 3, 1000) << 1;
    QTest::newRow("moved somewhere else") << QRect(11, 20, 378, 373) << sent(kAway, 3, 10) << 1;
}

void TestWindowPlacement::sendHome() {
    QFETCH(QRect, found);
    QFETCH(std::optional<shell::SentHome>, last);
    QFETCH(int, timesInARow);
    const std::optional<shell::SentHome> now = shell::sendingHome(found, kHome, last);
    QCOMPARE(now.has_value(), timesInARow > 0);
    if (now) {
        QCOMPARE(now->from, found);
        QCOMPARE(now->timesInARow, timesInARow);
        QCOMPARE(now->millisecondsAgo, 0);
    }
}

void TestWindowPlacement::windowGoesBackToTheCentre_data() {
    QTest::addColumn<QRect>("imposed");
    QTest::newRow("moved") << QRect(10, 20, 378, 373);
    QTest::newRow("resized") << QRect(10, 20, 500, 400);
    QTest::newRow("made smaller") << QRect(323, 197, 200, 100);
}

void TestWindowPlacement::windowGoesBackToTheCentre() {
    QFETCH(QRect, imposed);
    const auto window = makeFixedWindow({378, 373});
    shell::keepCentred(window.get(), platform::WindowActions::MinimizeAndClose);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect home = window->frameGeometry();
    QCOMPARE(home.center(), screenCentre());

    // The window system, not the program, changes the window's geometry; the window takes it
    // on, and then goes back.
    GeometryLog log(window.get());
    window->windowHandle()->setGeometry(imposed);
    QTRY_VERIFY2(log.seen.contains(imposed), qPrintable(toString(log.seen)));
    QTRY_COMPARE(window->frameGeometry(), home);
    QCOMPARE(window->windowHandle()->geometry(), home);
    QCOMPARE(log.seen.last(), home);
}

void TestWindowPlacement::keptWindowsOpenCentred() {
    // Odd and even sizes alike; centring twice keeps one keeper.
    for (const QSize& size : {QSize(378, 373), QSize(306, 277)}) {
        const auto window = makeFixedWindow(size);
        shell::keepCentred(window.get(), platform::WindowActions::None);
        shell::keepCentred(window.get(), platform::WindowActions::None);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->frameGeometry().center(), screenCentre());
        QCOMPARE(window->size(), size);
        QCOMPARE(window->findChildren<QObject*>().size(), 1);
    }
}

QTEST_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
