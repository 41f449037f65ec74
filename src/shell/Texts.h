// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Every caption, help text and tooltip of the two windows.
namespace shell::texts {

QString applicationTitle();  // "Linkpace 2000"

QString tabInformation();
QString tabMtuSettings();
QString tabRwinSettings();
QString tabExit();

QString informationHeading();
QString mtuHeading();
QString rwinHeading();

QString informationText();
QString mtuText();
QString rwinText();

QString mtuCaption();   // "MaxMTU Setting:"
QString rwinCaption();  // "RWIN Setting:"
QString mtuToolTip();
QString rwinToolTip();

QString saveButton();   // "Save MTU and RWIN"
QString resetButton();  // "Reset To Default"
QString quitButton();   // "Quit"

QString donationPrompt();
QString exitPageDonationPrompt();
QString donationAddress();
QString bannerPrompt();  // "Just Click Here -->"

}  // namespace shell::texts
