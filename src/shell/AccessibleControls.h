// SPDX-License-Identifier: MIT
#pragma once

// How assistive technology (AT-SPI on Linux, UI Automation on Windows, both through Qt) sees the
// program's own kinds of control: the main window as a window named by its title, a banner box
// as a button named for the sponsor that presses like a click, a picture box as a group, the
// lines under the headings as separators, the tab strip as page tabs, and the window's frame
// and the tab control as the plain containers they are.
namespace shell {

// Adds the interfaces to Qt's; the first call does it, later ones nothing. Must run before
// the controls it concerns are asked for, as Qt keeps the interface it first made.
void installAccessibleControls();

}  // namespace shell
