#pragma once
// The rows of a result, kept compact: a query over a large table holds every row in memory for as long
// as it is open, so a row costs about what it costs in the table file, not a value object per cell.
//
// Each row is one record in large blocks of memory: a tag byte per column (null, a number in the
// fewest bytes that hold it exactly, a text with its length in one, two or four bytes), followed by the
// values. Texts stay UTF-8. A row that is written again (a post) gets a new record and the old one
// stays where it was until the rows are cleared, so a cell read earlier (a TCell of kind Utf8 points into
// its record) stays valid for as long as the result lives.
#include "engine/TCell.h"

#include <cstdint>
#include <memory>
#include <vector>

class RowStore {
public:
    RowStore() = default;
    RowStore(RowStore &&) noexcept = default;
    RowStore &operator=(RowStore &&) noexcept = default;
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    // Drops every row and sets the number of columns of the rows to come.
    void Reset(int columns);
    void Clear() { Reset(columns_); }
    int Columns() const { return columns_; }
    int Count() const { return static_cast<int>(rows_.size()); }
    bool Empty() const { return rows_.empty(); }

    // Building a row value by value (a back end reading a result), in column order.
    void BeginRow();
    void AddNull();
    void AddNumber(double value);
    void AddText(const char *utf8, int len);
    void EndRow();

    // The value of a cell. A text is of kind Utf8, pointing into the row's record.
    TCell Cell(int row, int column) const;
    // The whole row as cells.
    void ReadRow(int row, std::vector<TCell> &out) const;
    // Writes a row anew from cells (any kind); at Count() it is appended.
    void SetRow(int row, const std::vector<TCell> &cells);
    // Writes the cells marked changed into a row, keeping its other values.
    void WriteCells(int row, const std::vector<TCell> &cells, const std::vector<bool> &changed);
    void InsertRow(int at, const std::vector<TCell> &cells);
    void EraseRow(int at);

private:
    void addCell(const TCell &cell);
    // Fills a cell (null, no text) from a tag and the value's bytes.
    static void decode(TCell &cell, unsigned char tag, const unsigned char *at);
    // Room for a record of `len` bytes in the blocks.
    unsigned char *place(size_t len);
    // Where a column's value begins in a record (the record last asked about is decoded once).
    uint32_t offsetOf(const unsigned char *rec, int column) const;

    int columns_ = 0;
    std::vector<const unsigned char *> rows_;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    unsigned char *next_ = nullptr;
    size_t free_ = 0;
    size_t nextBlock_ = 2048;
    // The row being built: its tags, then its values.
    std::vector<unsigned char> tags_;
    std::vector<unsigned char> values_;
    mutable const unsigned char *decoded_ = nullptr;
    mutable std::vector<uint32_t> offsets_;
};
