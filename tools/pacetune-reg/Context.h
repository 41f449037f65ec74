// SPDX-License-Identifier: MIT
#pragma once

#include "RegText.h"

#include "platform/registry/HiveRegistry.h"

#include <QString>
#include <QTextStream>

// What every command of pacetune-reg works with: the hive, opened only when the command has
// checked its arguments; the output and the error stream; the Yes/No questions on standard
// input; and the ways a command ends, with their messages and exit statuses. It owns no
// command's rules and calls only the hive and RegText.
namespace regtool {

class Context {
public:
    // Questions are asked on out and answered on in; inputEchoes tells whether in is a
    // terminal, which shows the answer and its line end by itself.
    Context(platform::HiveRegistry& hive, QTextStream& in, bool inputEchoes, QTextStream& out,
            QTextStream& err)
        : hive_(hive), in_(in), inputEchoes_(inputEchoes), out_(out), err_(err) {}

    platform::HiveRegistry& hive() { return hive_; }
    // The command being run, in lower case, whose help a syntax error points at; empty
    // before one is known.
    void setCommand(const QString& command) { command_ = command; }
    QTextStream& out() { return out_; }
    QTextStream& err() { return err_; }

    // Opens the hive, reporting a failure. readOnly never creates it: commands that only read
    // have nothing to find without one.
    bool openHive(bool readOnly = false);
    // The names of the hive's file and of the files SQLite keeps beside it (its journal, its log
    // and that log's index), at the hive's path and at the file it names; a file the tool writes
    // must be none of them, since the hive takes what it finds there for its own.
    QStringList hiveFileNames() const;
    // Reads a key typed on the command line, reporting what is wrong with it.
    bool readKey(const QString& text, KeyName* key);

    enum class Answer { Yes, No, None };
    // Asks question until an answer starts with y or n; None at the end of the input.
    Answer ask(const QString& question);
    // Asks question; true on a yes. Otherwise *exitStatus is what the command ends with: 0 on
    // a no, failUnanswered(forceOption) at the end of the input.
    bool confirmed(const QString& question, int* exitStatus, const char* forceOption = "f");
    // The question before a command writes over the file at fileName, which /y skips.
    bool confirmedOverwrite(const QString& fileName, int* exitStatus);

    // Each of these prints its message and returns the exit status to end with.
    int syntaxError(const QString& detail);
    int fail(const QString& message);
    int failStatus(platform::RegStatus status);
    // After a question that met the end of the input; forceOption is the option that goes
    // ahead without the question (f, or y for the commands that write files).
    int failUnanswered(const char* forceOption = "f");
    int succeed();

private:
    platform::HiveRegistry& hive_;
    QTextStream& in_;
    const bool inputEchoes_;
    QTextStream& out_;
    QTextStream& err_;
    QString command_;
};

}  // namespace regtool
