// SPDX-License-Identifier: MIT
#pragma once

#include "HiveNames.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <array>

// One run of a prepared statement of the connection (HiveConnection::prepare gives them), and
// the readers of its columns. Part of the connection; kept apart so that only the layers that run
// statements see SQLite's header.
//
// Owns: binding, stepping and resetting one statement. Calls: SQLite, HiveNames.
namespace platform {

// Reading one prepared statement; resets it when done, so that it holds no lock and can run
// again.
class Query {
public:
    explicit Query(sqlite3_stmt* statement = nullptr) : statement_(statement) {}
    ~Query() {
        if (statement_) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void bind(int index, qint64 number) { sqlite3_bind_int64(statement_, index, number); }
    // A name is kept here until the query ends, so that SQLite need not copy it.
    void bind(int index, const QString& name) {
        if (index < 1 || index > int(names_.size())) {
            bindName(index, nameBytes(name));
            return;
        }
        QByteArray& bytes = names_[index - 1];
        bytes = nameBytes(name);
        sqlite3_bind_text64(statement_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_STATIC, SQLITE_UTF8);
    }
    void bindName(int index, const QByteArray& bytes) {
        sqlite3_bind_text64(statement_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // Name bytes that live until the query ends, and so are not copied.
    void bindKeptName(int index, const QByteArray& bytes) {
        sqlite3_bind_text64(statement_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_STATIC, SQLITE_UTF8);
    }
    // The bytes must live until the query ends; they are not copied, values can be large.
    // constData() is never null, so empty data is stored as an empty blob, not as NULL.
    void bindBlob(int index, const QByteArray& bytes) {
        sqlite3_bind_blob64(statement_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                            SQLITE_STATIC);
    }

    int step() { return sqlite3_step(statement_); }
    sqlite3_stmt* statement() const { return statement_; }

private:
    sqlite3_stmt* statement_;
    std::array<QByteArray, 5> names_;
};

inline qint64 integerAt(sqlite3_stmt* statement, int column) {
    return sqlite3_column_int64(statement, column);
}
inline QString nameAt(sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return nameFromBytes(bytes, sqlite3_column_bytes(statement, column));
}
inline QByteArray rawTextAt(sqlite3_stmt* statement, int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QByteArray(bytes, sqlite3_column_bytes(statement, column));
}
inline QByteArray blobAt(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    const int size = sqlite3_column_bytes(statement, column);
    return bytes ? QByteArray(bytes, size) : QByteArray();
}

}  // namespace platform
