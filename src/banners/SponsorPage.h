// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The sponsor's web page that every banner opens, whichever picture it shows.
namespace banners {

QString sponsorPageUrl();

// "explorer " followed by the URL: the Windows shell hands the address to the browser.
QString sponsorPageCommandLine();

}  // namespace banners
