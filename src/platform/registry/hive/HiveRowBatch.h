// SPDX-License-Identifier: MIT
#pragma once

#include "HiveConnection.h"

#include <QByteArray>

#include <cstddef>
#include <string>
#include <vector>

// Rows inserted many to a statement, so that SQLite's cost of running a statement is paid once
// for them all: the keys an import makes, and the keys and values a copy makes. The bytes are
// kept here until the statement has run.
//
// Owns: the rows not yet inserted. Calls: HiveConnection.
namespace platform {

class HiveRowBatch {
public:
    static constexpr int kRows = 64;
    // Rows of large values go in before they reach this many bytes together.
    static constexpr std::size_t kBytes = 1 << 20;

    // The text of an insert of rows rows of columns columns each, head being "INSERT ... VALUES ".
    static QByteArray rowsText(const char* head, int columns, int rows);

    // full: rowsText(head, columns, kRows), which must live as long as the connection: the
    // connection keeps the full statement by the address of its text.
    HiveRowBatch(HiveConnection& connection, const char* head, int columns, const QByteArray& full)
        : connection_(connection), head_(head), columns_(columns), full_(full) {}
    HiveRowBatch(const HiveRowBatch&) = delete;
    HiveRowBatch& operator=(const HiveRowBatch&) = delete;

    void addInteger(qint64 number) { fields_.push_back(Field{kInteger, number, 0, 0, nullptr}); }
    void addText(const char* bytes, int size) { addBytes(kText, bytes, size); }
    // Data of kBytes or more is not copied: it must live until this row's endRow(), which then
    // asks for the flush. So a large value is held once here, not twice.
    void addBlob(const void* bytes, int size) {
        if (std::size_t(size) >= kBytes) {
            fields_.push_back(Field{kBorrowedBlob, 0, 0, std::size_t(size), bytes});
            borrowed_ += std::size_t(size);
            return;
        }
        addBytes(kBlob, static_cast<const char*>(bytes), size);
    }
    // The row is complete; true when the batch is full and must be flushed.
    bool endRow() { return ++rows_ == kRows || bytes_.size() + borrowed_ >= kBytes; }
    int rows() const { return rows_; }
    void clear();

    // Inserts the rows held; *complete is false when any was not inserted. When the statement
    // fails, the rows are kept for another try, unless they borrow data.
    RegStatus flush(bool* complete);

private:
    enum Kind { kInteger, kText, kBlob, kBorrowedBlob };
    struct Field {
        Kind kind;
        qint64 number;
        std::size_t offset;
        std::size_t size;
        const void* borrowed = nullptr;
    };

    void addBytes(Kind kind, const char* bytes, int size) {
        fields_.push_back(Field{kind, 0, bytes_.size(), std::size_t(size), nullptr});
        if (size > 0) {
            bytes_.append(bytes, std::size_t(size));
        }
    }

    HiveConnection& connection_;
    const char* const head_;
    const int columns_;
    const QByteArray& full_;
    std::string bytes_;
    std::vector<Field> fields_;
    std::size_t borrowed_ = 0;  // the bytes of the fields not copied
    int rows_ = 0;
};

}  // namespace platform
