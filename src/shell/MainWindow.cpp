#include "MainWindow.h"

#include "Controls.h"
#include "ExitPage.h"
#include "InformationPage.h"
#include "MtuSettingsPage.h"
#include "RwinSettingsPage.h"
#include "TabControl.h"
#include "Texts.h"
#include "Twips.h"
#include "platform/MessageBoxService.h"
#include "platform/RegEdit.h"
#include "tuning/SaveTuning.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

namespace shell {

MainWindow::MainWindow(ShellServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      services_(services),
      guard_(services.messages, this) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(texts::applicationTitle());
    setFixedSize(kWidth, kHeight);

    // The frame stands 70 twips above the window; its outline is the window's border.
    QFrame* frame =
        makeWindowFrame(this, QStringLiteral("frameMain"), twipsRect(0, -70, 5655, 5655), px(70));

    SSTab1 = new TabControl(frame);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    SSTab1->setGeometry(twipsRect(120, 240, 5445, 5295));
    informationPage = new InformationPage;
    mtuSettingsPage = new MtuSettingsPage;
    rwinSettingsPage = new RwinSettingsPage;
    exitPage = new ExitPage;
    SSTab1->addPage(informationPage, texts::tabInformation());
    SSTab1->addPage(mtuSettingsPage, texts::tabMtuSettings());
    SSTab1->addPage(rwinSettingsPage, texts::tabRwinSettings());
    SSTab1->addPage(exitPage, texts::tabExit());
    SSTab1->setCurrentIndex(0);

    // The registry control is hosted by the first page and never shown.
    RegEdit1 = new platform::RegEdit(services.registry, informationPage);
    RegEdit1->setObjectName(QStringLiteral("RegEdit1"));

    buildFocusOrder();
    wireEvents();
}

MainWindow::~MainWindow() = default;

QLineEdit* MainWindow::txtMTU() const {
    return mtuSettingsPage->txtMTU;
}

QLineEdit* MainWindow::txtRWIN() const {
    return rwinSettingsPage->txtRWIN;
}

QLabel* MainWindow::lblCalc() const {
    return rwinSettingsPage->lblCalc;
}

void MainWindow::buildFocusOrder() {
    // Qt skips the controls of pages that are not shown, so Tab stays on the selected page.
    const QList<QWidget*> order = {
        informationPage->Picture1,    mtuSettingsPage->txtMTU,   mtuSettingsPage->cmdSaveMTU,
        mtuSettingsPage->cmdResetMTU, rwinSettingsPage->txtRWIN, rwinSettingsPage->cmdSave,
        rwinSettingsPage->cmdReset,   exitPage->cmdExit,         exitPage->Picture5,
        rwinSettingsPage->Picture4,   SSTab1->tabBar(),          mtuSettingsPage->Picture3,
        informationPage->Picture2,
    };
    for (qsizetype i = 0; i + 1 < order.size(); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

template <typename Sender, typename Signal>
void MainWindow::connectGuarded(Sender* sender, Signal signal, void (MainWindow::*handler)()) {
    connect(sender, signal, this, guard_.wrap([this, handler] { (this->*handler)(); }));
}

void MainWindow::wireEvents() {
    connectGuarded(mtuSettingsPage->cmdSaveMTU, &QPushButton::clicked,
                   &MainWindow::cmdSaveMTU_Click);
    connectGuarded(rwinSettingsPage->cmdSave, &QPushButton::clicked, &MainWindow::cmdSave_Click);
    connectGuarded(exitPage->cmdExit, &QPushButton::clicked, &MainWindow::cmdExit_Click);
}

void MainWindow::cmdSaveMTU_Click() {
    tuning::saveTuningValues(*RegEdit1, txtMTU()->text(), txtRWIN()->text());
    services_.messages.show(this,
                            tuning::saveConfirmationPrompt(txtMTU()->text(), txtRWIN()->text()),
                            tuning::saveConfirmationTitle());
}

void MainWindow::cmdSave_Click() {
    cmdSaveMTU_Click();
}

void MainWindow::cmdExit_Click() {
    ending_ = true;
    hide();
    services_.endProgram();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the window by any other way than Quit (a close command, logging off) ends the
    // program too: it has no other window to go on with.
    event->accept();
    if (!ending_) {
        ending_ = true;
        guard_.run(services_.endProgram);
    }
}

}  // namespace shell
