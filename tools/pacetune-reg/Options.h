// SPDX-License-Identifier: MIT
#pragma once

#include "Context.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <initializer_list>

// A command's arguments read as reg.exe reads them: options such as /v NAME or -f in any case
// and in any place, and the positional arguments between them. Each command names the options
// it takes; this owns only the rules they all share (the unknown option, the option given
// twice, the missing value, /reg:32 with /reg:64, too few or too many positional arguments)
// and reports a breach through Context.
namespace regtool {

struct Option {
    const char* name;
    bool takesValue;
    // The value may be left out, when the option ends the line or another option follows.
    bool valueOptional = false;
};

struct Arguments {
    QStringList positional;
    QHash<QString, QString> options;
    QSet<QString> withoutValue;  // options whose optional value was left out
    // How many positional arguments came before the first option.
    qsizetype positionalBeforeOptions = 0;
    bool has(const char* name) const { return options.contains(QLatin1String(name)); }
    QString value(const char* name) const { return options.value(QLatin1String(name)); }
    bool bare(const char* name) const { return withoutValue.contains(QLatin1String(name)); }
};

// Reads the arguments after command's name into *parsed; false after a syntax error, which
// has been reported. positionalNames are what the positional arguments stand for, as "KEY".
bool parseArguments(Context& context, const QString& command, const QStringList& arguments,
                    std::initializer_list<Option> allowed, const QStringList& positionalNames,
                    Arguments* parsed);

}  // namespace regtool
