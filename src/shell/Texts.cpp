// SPDX-License-Identifier: MIT
#include "Texts.h"

#include "platform/HandlerGuard.h"

namespace shell::texts {

QString applicationTitle() {
    return platform::kApplicationTitle;
}

QString tabInformation() {
    return QStringLiteral("Information");
}

QString tabMtuSettings() {
    return QStringLiteral("MTU Settings");
}

QString tabRwinSettings() {
    return QStringLiteral("RWIN Settings");
}

QString tabExit() {
    return QStringLiteral("Exit Linkpace 2000");
}

QString informationHeading() {
    return QStringLiteral("Linkpace 2000 Information");
}

QString mtuHeading() {
    return QStringLiteral("MTU Settings");
}

QString rwinHeading() {
    return QStringLiteral("RWIN Settings");
}

QString informationText() {
    return QStringLiteral(
        "Linkpace 2000 speeds up your Internet connection by tuning its MTU and RWIN settings. "
        "Visit us at www.orbelle.example.\n\n"
        "If you are unsure what to do or which settings to choose, move the mouse over the field "
        "in question and a tooltip will tell you what to do. For more information or support on "
        "anything in this program, contact Orbelle Technical Support at "
        "support@orbelle.example.\n\n"
        "Linkpace 2000 is free. If you find it useful, donations are welcome. You can also help "
        "us by buying something at our sponsor's online store: just click on the graphic "
        "below.\n\n"
        "Thank you for using Linkpace 2000!");
}

QString mtuText() {
    return QStringLiteral(
        "This is the Maximum Transmission Unit setting. By default the 32-bit Winsock of "
        "Windows 95 sets the MTU to 1500, which for many people is far too big. The best size "
        "matches your ISP's MTU, so ask your ISP which MTU it uses. This avoids fragmentation en "
        "route, which causes enormous delays; a too large MTU also delays the retrieval of your "
        "e-mail. Even if your ISP's MTU is 1500, we suggest bringing it down to about 1450 for "
        "optimal speeds. For more information, contact Orbelle Technical Support at "
        "support@orbelle.example.");
}

QString rwinText() {
    return QStringLiteral(
        "This setting is called \"DefaultRcvWindow\"; by default it is 8192, which is far too "
        "big. RWIN is the limit that the TCP receiver (you) sets on the amount of data, and so on "
        "the number of TCP segments, that the TCP sender may have outstanding on the Internet "
        "while it waits for your acknowledgements. A good value is \"(MTU - 40) x 4\": an MTU of "
        "296, minus 40, gives 256, and times 4 gives an RWIN of 1024. Note: this program "
        "calculates the RWIN setting for you, but you are free to edit it.");
}

QString mtuCaption() {
    return QStringLiteral("MaxMTU Setting:");
}

QString rwinCaption() {
    return QStringLiteral("RWIN Setting:");
}

QString mtuToolTip() {
    return QStringLiteral(
        "Please enter your ISP's MaxMTU setting in this field. Contact your ISP to find out what "
        "it is if you're not sure.");
}

QString rwinToolTip() {
    return QStringLiteral(
        "You don't have to enter anything here unless you really know what you're doing.");
}

QString saveButton() {
    return QStringLiteral("Save MTU and RWIN");
}

QString resetButton() {
    return QStringLiteral("Reset To Default");
}

QString quitButton() {
    return QStringLiteral("Quit");
}

QString donationPrompt() {
    return QStringLiteral("Send donations via UPS or FedEx to:");
}

QString exitPageDonationPrompt() {
    // Two lines: the plea stands on a line of its own above the usual prompt.
    return QStringLiteral("PLEASE\n") + donationPrompt();
}

QString donationAddress() {
    return QStringLiteral(
        "Orbelle Software\nAttn: Donations\n123 Imaginary Road\nNowhere, ZZ 00000\nFictionland");
}

QString bannerPrompt() {
    return QStringLiteral("Just Click Here -->");
}

}  // namespace shell::texts
