// SPDX-License-Identifier: MIT
#pragma once

#include "RegFile.h"
#include "RegSearch.h"
#include "RegText.h"

#include "platform/registry/HiveRegistry.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <functional>

// The commands of pacetune-reg, each reading its arguments as reg.exe does. Every command
// checks all of its arguments before it opens the hive, so bad input changes nothing.
// Questions are asked on out and answered on in; inputEchoes tells whether in is a terminal,
// which shows the answer and its line end by itself.
namespace regtool {

class RegTool {
public:
    RegTool(platform::HiveRegistry& hive, QTextStream& in, bool inputEchoes, QTextStream& out,
            QTextStream& err)
        : hive_(hive), in_(in), inputEchoes_(inputEchoes), out_(out), err_(err) {}

    // Runs one command line (without the program name); returns the exit status.
    int run(const QStringList& arguments);

private:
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
        bool has(const char* name) const { return options.contains(QLatin1String(name)); }
        QString value(const char* name) const { return options.value(QLatin1String(name)); }
        bool bare(const char* name) const { return withoutValue.contains(QLatin1String(name)); }
    };
    // How query shows values: /se and /z.
    struct Listing {
        QString separator = QStringLiteral("\\0");
        bool typeNumbers = false;
    };
    enum class Answer { Yes, No, None };

    int query(const QStringList& arguments);
    int add(const QStringList& arguments);
    int remove(const QStringList& arguments);
    int exportKey(const QStringList& arguments);
    int import(const QStringList& arguments);
    int setDenied(const QStringList& arguments, bool denied);
    int check(const QStringList& arguments);
    int usage(QTextStream& stream, int status);
    int commandUsage(const QString& command);

    // Asks question until an answer starts with y or n; None at the end of the input.
    Answer ask(const QString& question);
    int failUnanswered();

    bool parseArguments(const QString& command, const QStringList& arguments,
                        std::initializer_list<Option> allowed, const QStringList& positionalNames,
                        Arguments* parsed);
    bool readKey(const QString& text, KeyName* key);
    bool openHive(bool readOnly = false);

    // The path as the hive spells it, which may differ in case from what was typed.
    platform::RegStatus storedSpelling(const KeyName& key, QString* spelled);
    platform::RegStatus printValues(platform::RegKey key, const QString& display);
    platform::RegStatus printKey(platform::RegKey key, const QString& display);
    // Prints key, shown as display, when its name or some of its values match search; adds
    // the matches to *matches. nameCounts tells whether the key's own name is searched.
    platform::RegStatus searchKey(platform::RegKey key, const QString& display, bool nameCounts,
                                  const RegSearch& search, int* matches);
    // Searches key, named name, and the names of the keys right below it, or with recursive
    // the whole tree below it; prints what it finds and the count of it.
    int printSearch(platform::RegKey key, const KeyName& name, const RegSearch& search,
                    bool recursive);
    // Visits key, named name, and every key below it, each before the keys below it, in the
    // hive's order. visit gets each key's handle and path below the root. Keys more than
    // kMaxKeyDepth levels below the root, which only a hive changed by other means than its
    // registry calls can hold, stop the walk with *tooDeep set.
    platform::RegStatus walkTree(
        platform::RegKey key, const KeyName& name,
        const std::function<platform::RegStatus(platform::RegKey, const QString&)>& visit,
        bool* tooDeep);
    int failTooDeep(const QString& display, const QString& consequence);
    QString valueLine(const QString& name, const platform::RegValue& value) const;
    QString shownData(const platform::RegValue& value) const;

    int syntaxError(const QString& detail);
    int fail(const QString& message);
    int failStatus(platform::RegStatus status);
    int succeed();

    platform::HiveRegistry& hive_;
    QTextStream& in_;
    const bool inputEchoes_;
    QTextStream& out_;
    QTextStream& err_;
    Listing listing_;
};

}  // namespace regtool
