// SPDX-License-Identifier: MIT
#include "HiveRowBatch.h"

#include <sqlite3.h>

namespace platform {

QByteArray HiveRowBatch::rowsText(const char* head, int columns, int rows) {
    QByteArray row = "(?";
    row += QByteArray(",?").repeated(columns - 1) + ')';
    QByteArray sql(head);
    for (int i = 0; i < rows; ++i) {
        sql += i == 0 ? row : ',' + row;
    }
    return sql;
}

void HiveRowBatch::clear() {
    rows_ = 0;
    fields_.clear();
    bytes_.clear();
    borrowed_ = 0;
}

RegStatus HiveRowBatch::flush(bool* complete) {
    *complete = true;
    if (rows_ == 0) {
        return kErrorSuccess;
    }
    // A full statement is prepared once and kept; the last, shorter one of a run is made for
    // its rows.
    const bool full = rows_ == kRows;
    // Rows that did not go in are kept for another try, but for data that is not ours to keep.
    const auto failed = [&](RegStatus status) {
        if (borrowed_ > 0) {
            clear();
        }
        return status;
    };
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status =
            full ? connection_.prepare(full_.constData(), &statement)
                 : connection_.prepareOwn(rowsText(head_, columns_, rows_).constData(),
                                          &statement)) {
        return failed(status);
    }
    int index = 0;
    for (const Field& field : fields_) {
        ++index;
        const char* bytes = bytes_.data() + field.offset;
        if (field.kind == kInteger) {
            sqlite3_bind_int64(statement, index, field.number);
        } else if (field.kind == kText) {
            sqlite3_bind_text64(statement, index, bytes, field.size, SQLITE_STATIC, SQLITE_UTF8);
        } else if (field.kind == kBorrowedBlob) {
            sqlite3_bind_blob64(statement, index, field.borrowed, field.size, SQLITE_STATIC);
        } else {
            sqlite3_bind_blob64(statement, index, bytes, field.size, SQLITE_STATIC);
        }
    }
    const int code = sqlite3_step(statement);
    const int changes = connection_.changes();
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!full) {
        sqlite3_finalize(statement);
    }
    if (code != SQLITE_DONE) {
        return failed(connection_.sqlFailure(code));
    }
    *complete = changes == rows_;
    clear();
    return kErrorSuccess;
}

}  // namespace platform
