#pragma once

#include <QString>

// The help of pacetune-reg: the whole tool's, and each command's for "COMMAND /?".
namespace regtool {

// hivePath is the hive file this run would use.
QString toolHelp(const QString& hivePath);
// Empty for a command the tool does not have; command is in lower case.
QString commandHelp(const QString& command);

}  // namespace regtool
