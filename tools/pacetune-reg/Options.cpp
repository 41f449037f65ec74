// SPDX-License-Identifier: MIT
#include "Options.h"

namespace regtool {

namespace {

// Looks like a switch the user meant, as opposed to a path such as /tmp/x.reg.
bool looksLikeOption(const QString& argument) {
    if (argument.size() < 2 ||
        (argument.at(0) != QLatin1Char('/') && argument.at(0) != QLatin1Char('-'))) {
        return false;
    }
    for (qsizetype i = 1; i < argument.size(); ++i) {
        if (!argument.at(i).isLetter()) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool parseArguments(Context& context, const QString& command, const QStringList& arguments,
                    std::initializer_list<Option> allowed, const QStringList& positionalNames,
                    Arguments* parsed) {
    const auto find = [&](const QString& argument) -> const Option* {
        if (argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('-'))) {
            for (const Option& candidate : allowed) {
                if (argument.mid(1).compare(QLatin1String(candidate.name), Qt::CaseInsensitive) ==
                    0) {
                    return &candidate;
                }
            }
        }
        return nullptr;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const Option* option = find(argument);
        if (!option) {
            if (looksLikeOption(argument)) {
                context.syntaxError(
                    QStringLiteral("%1 does not know the option %2.").arg(command, argument));
                return false;
            }
            parsed->positional.append(argument);
            if (parsed->options.isEmpty()) {
                parsed->positionalBeforeOptions = parsed->positional.size();
            }
            continue;
        }
        const QString name = QLatin1String(option->name);
        if (parsed->options.contains(name)) {
            context.syntaxError(QStringLiteral("The option /%1 is given twice.").arg(name));
            return false;
        }
        QString value;
        if (option->valueOptional && (i + 1 >= arguments.size() || find(arguments.at(i + 1)))) {
            parsed->withoutValue.insert(name);
        } else if (option->takesValue) {
            if (i + 1 >= arguments.size()) {
                context.syntaxError(
                    QStringLiteral("The option /%1 needs a value after it.").arg(name));
                return false;
            }
            value = arguments.at(++i);
        }
        parsed->options.insert(name, value);
    }
    if (parsed->has("reg:32") && parsed->has("reg:64")) {
        context.syntaxError(QStringLiteral("Give either /reg:32 or /reg:64, not both."));
        return false;
    }
    if (parsed->positional.size() < positionalNames.size()) {
        context.syntaxError(
            QStringLiteral("%1 needs %2.")
                .arg(command,
                     positionalNames.mid(parsed->positional.size()).join(QStringLiteral(" and "))));
        return false;
    }
    if (parsed->positional.size() > positionalNames.size()) {
        context.syntaxError(QStringLiteral("Unexpected argument \"%1\".")
                                .arg(parsed->positional.at(positionalNames.size())));
        return false;
    }
    return true;
}

}  // namespace regtool
