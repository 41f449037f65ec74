// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"

#include <QString>

#include <array>

// Where the tuning values live: the MTU as MaxMTU in six network binding keys, the receive
// window as DefaultRcvWindow in the stack key, all string values below HKEY_LOCAL_MACHINE. The
// save and the reset both take their locations from here.
namespace tuning {

inline constexpr platform::RegKey kTuningRoot = platform::kHkeyLocalMachine;
inline constexpr platform::RegType kTuningValueType = platform::kRegSz;
inline constexpr int kBindingKeyCount = 6;

// Binding key n (1 to 6): "System\CurrentControlSet\Services\Class\NetTrans\000n".
QString bindingKeyPath(int n);
// "System\CurrentControlSet\Services\VxD\MSTCP".
QString stackKeyPath();
QString mtuValueName();   // "MaxMTU"
QString rwinValueName();  // "DefaultRcvWindow"

// The order in which the save reaches the binding keys: 0002 first, then 0001, then 0003 on.
inline constexpr std::array<int, kBindingKeyCount> kSaveBindingOrder = {2, 1, 3, 4, 5, 6};

// The path as the registry control is given it, with one leading backslash.
QString withLeadingBackslash(const QString& path);

}  // namespace tuning
