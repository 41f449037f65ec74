// SPDX-License-Identifier: MIT
#pragma once

#include "ShellServices.h"
#include "platform/HandlerGuard.h"

#include "banners/SponsorPictures.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace banners {
class BannerSlot;
}

namespace platform {
class RegEdit;
}

namespace shell {

class CursorBlinkTimeout;
class ExitPage;
class InformationPage;
class MtuSettingsPage;
class RwinSettingsPage;
class TabControl;

// The main window: a fixed, frameless window whose tab control carries every function of the
// program on four pages. Its event handlers read the boxes, hand them to the tuning and banner
// code, and show what comes back; each runs through one guard, so a failure is shown in a box
// and the window goes on.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 378;   // 5670 twips
    static constexpr int kHeight = 373;  // 5595 twips

    explicit MainWindow(ShellServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    TabControl* SSTab1 = nullptr;
    InformationPage* informationPage = nullptr;
    MtuSettingsPage* mtuSettingsPage = nullptr;
    RwinSettingsPage* rwinSettingsPage = nullptr;
    ExitPage* exitPage = nullptr;
    platform::RegEdit* RegEdit1 = nullptr;
    QTimer* tmrAds = nullptr;
    // The picture number drawn at the latest banner tick; 0 until the first.
    qint16 intAdNumber = 0;
    // The sponsor pictures; their holder comes into being at the first tick.
    banners::SponsorPictures sponsorPictures;
    // Rests the text cursor of txtMTU and txtRWIN once the user stops typing.
    CursorBlinkTimeout* blinkTimeout() const { return blinkTimeout_; }

    QLineEdit* txtMTU() const;
    QLineEdit* txtRWIN() const;
    QLabel* lblCalc() const;

    // The event handlers, named by control and event.
    void cmdSaveMTU_Click();
    void cmdSave_Click();
    void cmdResetMTU_Click();
    void cmdReset_Click();
    void txtMTU_Change();
    void txtRWIN_Change();
    void imgAds_Click();
    void imgAds2_Click();
    void imgAds3_Click();
    void imgAds4_Click();
    void tmrAds_Timer();
    void cmdExit_Click();

    // The banner slots, in the order the rotation changes them.
    QList<banners::BannerSlot*> rotatingSlots() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildFocusOrder();
    void wireEvents();
    template <typename Sender, typename Signal>
    void connectGuarded(Sender* sender, Signal signal, void (MainWindow::*handler)());

    ShellServices& services_;
    platform::HandlerGuard guard_;
    QList<QWidget*> focusOrder_;
    bool ending_ = false;
    CursorBlinkTimeout* blinkTimeout_ = nullptr;
};

}  // namespace shell
