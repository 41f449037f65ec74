// SPDX-License-Identifier: MIT
#include "MainWindow.h"

#include "AccessibleControls.h"
#include "BannerBox.h"
#include "BusyCursor.h"
#include "Controls.h"
#include "CursorBlinkTimeout.h"
#include "ExitPage.h"
#include "FocusOrder.h"
#include "InformationPage.h"
#include "MtuSettingsPage.h"
#include "RwinSettingsPage.h"
#include "TabControl.h"
#include "Texts.h"
#include "Twips.h"
#include "banners/BannerRotation.h"
#include "banners/BannerSlot.h"
#include "banners/SponsorPage.h"
#include "banners/SponsorPictureHolder.h"
#include "platform/MessageBoxService.h"
#include "platform/OperationError.h"
#include "platform/ProgramLauncher.h"
#include "platform/RegEdit.h"
#include "tuning/ResetTuning.h"
#include "tuning/RwinSuggestion.h"
#include "tuning/SaveTuning.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <optional>

namespace shell {

MainWindow::MainWindow(ShellServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      services_(services),
      guard_(services.messages, this) {
    // Before any control is made: Qt keeps the first interface it hands out for a control.
    installAccessibleControls();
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

    // Every slot shows the design picture until the first banner tick.
    const QPixmap designPicture(banners::sponsorPicturePath(banners::kDesignPicture));
    for (banners::BannerSlot* slot : rotatingSlots()) {
        slot->showPicture(banners::kDesignPicture, designPicture);
    }

    // The banner timer is enabled in the design: it runs from the moment the window loads.
    tmrAds = new QTimer(this);
    tmrAds->setObjectName(QStringLiteral("tmrAds"));
    tmrAds->setInterval(banners::kBannerMilliseconds);

    blinkTimeout_ = new CursorBlinkTimeout({mtuSettingsPage->txtMTU, rwinSettingsPage->txtRWIN},
                                           CursorBlinkTimeout::kDefaultTimeout, this);

    buildFocusOrder();
    wireEvents();
    tmrAds->start();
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
    // The tab strip stands for SSTab1. Tab and Shift+Tab walk this list themselves (see
    // focusNextPrevChild), skipping the controls of the pages that are not shown.
    focusOrder_ = {
        informationPage->Picture1,    mtuSettingsPage->txtMTU,   mtuSettingsPage->cmdSaveMTU,
        mtuSettingsPage->cmdResetMTU, rwinSettingsPage->txtRWIN, rwinSettingsPage->cmdSave,
        rwinSettingsPage->cmdReset,   exitPage->cmdExit,         exitPage->Picture5,
        rwinSettingsPage->Picture4,   SSTab1->tabBar(),          mtuSettingsPage->Picture3,
        informationPage->Picture2,
    };
    // The window opens with the focus where the order begins, on the first page.
    focusOrder_.first()->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::focusNextPrevChild(bool next) {
    QWidget* target = nextInFocusOrder(focusOrder_, focusWidget(), next);
    if (!target) {
        return QWidget::focusNextPrevChild(next);
    }
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

template <typename Sender, typename Signal>
void MainWindow::connectGuarded(Sender* sender, Signal signal, void (MainWindow::*handler)()) {
    connect(sender, signal, this, guard_.wrap([this, handler] { (this->*handler)(); }));
}

void MainWindow::wireEvents() {
    connectGuarded(mtuSettingsPage->cmdSaveMTU, &QPushButton::clicked,
                   &MainWindow::cmdSaveMTU_Click);
    connectGuarded(rwinSettingsPage->cmdSave, &QPushButton::clicked, &MainWindow::cmdSave_Click);
    connectGuarded(mtuSettingsPage->cmdResetMTU, &QPushButton::clicked,
                   &MainWindow::cmdResetMTU_Click);
    connectGuarded(rwinSettingsPage->cmdReset, &QPushButton::clicked, &MainWindow::cmdReset_Click);
    // textChanged is the Change event: it fires for typing, pasting and setText alike.
    connectGuarded(mtuSettingsPage->txtMTU, &QLineEdit::textChanged, &MainWindow::txtMTU_Change);
    connectGuarded(rwinSettingsPage->txtRWIN, &QLineEdit::textChanged, &MainWindow::txtRWIN_Change);
    connectGuarded(informationPage->imgAds, &banners::BannerSlot::clicked,
                   &MainWindow::imgAds_Click);
    connectGuarded(mtuSettingsPage->imgAds2, &banners::BannerSlot::clicked,
                   &MainWindow::imgAds2_Click);
    connectGuarded(rwinSettingsPage->imgAds3, &banners::BannerSlot::clicked,
                   &MainWindow::imgAds3_Click);
    connectGuarded(exitPage->imgAds4, &banners::BannerSlot::clicked, &MainWindow::imgAds4_Click);
    connectGuarded(tmrAds, &QTimer::timeout, &MainWindow::tmrAds_Timer);
    connectGuarded(exitPage->cmdExit, &QPushButton::clicked, &MainWindow::cmdExit_Click);
}

void MainWindow::cmdSaveMTU_Click() {
    {
        const BusyCursor busy;
        tuning::saveTuningValues(*RegEdit1, txtMTU()->text(), txtRWIN()->text());
    }
    services_.messages.show(this,
                            tuning::saveConfirmationPrompt(txtMTU()->text(), txtRWIN()->text()),
                            tuning::saveConfirmationTitle());
}

void MainWindow::cmdSave_Click() {
    cmdSaveMTU_Click();
}

void MainWindow::cmdResetMTU_Click() {
    const tuning::ResetResult result = [this] {
        const BusyCursor busy;
        return tuning::resetTuningValues(services_.registry);
    }();
    if (result.succeeded()) {
        services_.messages.show(this, tuning::resetConfirmationPrompt(),
                                tuning::resetConfirmationTitle());
    } else {
        services_.messages.show(this, tuning::resetFailurePrompt(result),
                                texts::applicationTitle());
    }
}

void MainWindow::cmdReset_Click() {
    cmdResetMTU_Click();
}

void MainWindow::txtMTU_Change() {
    const std::optional<QString> suggestion =
        tuning::suggestedRwinText(txtMTU()->text(), services_.locale);
    if (!suggestion) {
        return;  // not a number (yet): leave the RWIN box and the formula as they are
    }
    // setText emits no change for the text the box already holds, yet the check must run
    // every time the suggestion is set.
    const bool unchanged = txtRWIN()->text() == *suggestion;
    txtRWIN()->setText(*suggestion);
    if (unchanged) {
        txtRWIN_Change();
    }
    lblCalc()->setText(tuning::formulaCaption(txtMTU()->text()));
}

void MainWindow::txtRWIN_Change() {
    const std::optional<bool> matches =
        tuning::rwinMatchesSuggestion(txtMTU()->text(), txtRWIN()->text(), services_.locale);
    if (matches) {
        lblCalc()->setVisible(*matches);
    }
}

QList<banners::BannerSlot*> MainWindow::rotatingSlots() const {
    // The fourth slot carries the same hand cursor as its sisters, so it behaves like them:
    // it opens the sponsor page and changes with them.
    return {informationPage->imgAds, mtuSettingsPage->imgAds2, rwinSettingsPage->imgAds3,
            exitPage->imgAds4};
}

void MainWindow::imgAds_Click() {
    try {
        services_.launcher.start(banners::sponsorPageCommandLine());
    } catch (const platform::OperationError& error) {
        throw platform::OperationError(
            QStringLiteral("The sponsor page %1 could not be opened.\n\n%2")
                .arg(banners::sponsorPageUrl(), error.description()));
    }
}

void MainWindow::imgAds2_Click() {
    imgAds_Click();
}

void MainWindow::imgAds3_Click() {
    imgAds_Click();
}

void MainWindow::imgAds4_Click() {
    imgAds_Click();
}

void MainWindow::tmrAds_Timer() {
    intAdNumber = banners::drawAdNumber(services_.random);
    if (!banners::isSponsorPicture(intAdNumber)) {
        return;
    }
    // The first request creates the holder, before any slot changes.
    const QPixmap& picture = sponsorPictures.picture(intAdNumber);
    for (banners::BannerSlot* slot : rotatingSlots()) {
        slot->showPicture(intAdNumber, picture);
    }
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
