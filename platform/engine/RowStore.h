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

#include <cmath>
#include <cstdint>
#include <cstring>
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

    // Building a row value by value (a back end reading a result), in column order. These run for every
    // cell a select reads, so they are kept small enough to be inlined into the reading loop.
    void BeginRow() {
        ntags_ = 0;
        nvalues_ = 0;
    }
    void AddNull() { addTag(tNull); }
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
    // What a column's tag says of its value, and how many bytes the value takes after the tags.
    enum Tag : unsigned char {
        tNull,
        tInt8, // a whole number in 1, 2 or 4 bytes
        tInt16,
        tInt32,
        tDouble,    // any other number, 8 bytes
        tEmptyText, // a text of no characters (no bytes); not the same as null
        tText8,     // a text: its length in 1, 2 or 4 bytes, then its bytes
        tText16,
        tText32,
    };

    void addTag(unsigned char tag) {
        if (ntags_ == tags_.size())
            tags_.push_back(tNull);
        tags_[ntags_++] = tag;
    }
    // Room for `n` more value bytes of the row being built.
    unsigned char *valueRoom(size_t n) {
        if (nvalues_ + n > values_.size())
            growValues(n);
        unsigned char *at = values_.data() + nvalues_;
        nvalues_ += n;
        return at;
    }
    void growValues(size_t n);
    void addCell(const TCell &cell);
    // The bytes a value takes after the tags (texts: with their length).
    static size_t valueSize(unsigned char tag, const unsigned char *at);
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
    // The row being built: its tags, then its values. The vectors only grow; the counts say how much of
    // them the row uses.
    std::vector<unsigned char> tags_;
    size_t ntags_ = 0;
    std::vector<unsigned char> values_;
    size_t nvalues_ = 0;
    mutable const unsigned char *decoded_ = nullptr;
    mutable std::vector<uint32_t> offsets_;
};

inline void RowStore::AddNumber(double v) {
    // Whole numbers, by far the most common (IDs, counts), in the fewest bytes; -0 keeps its sign. A
    // count of 0 takes a byte like any small count, so that changing it rewrites it where it is.
    if (v >= -2147483648.0 && v <= 2147483647.0) {
        const auto i = static_cast<int32_t>(v);
        if (static_cast<double>(i) == v && !(i == 0 && std::signbit(v))) {
            if (i >= -128 && i <= 127) {
                addTag(tInt8);
                *valueRoom(1) = static_cast<unsigned char>(static_cast<int8_t>(i));
            } else if (i >= -32768 && i <= 32767) {
                addTag(tInt16);
                const auto s = static_cast<int16_t>(i);
                std::memcpy(valueRoom(sizeof s), &s, sizeof s);
            } else {
                addTag(tInt32);
                std::memcpy(valueRoom(sizeof i), &i, sizeof i);
            }
            return;
        }
    }
    addTag(tDouble);
    std::memcpy(valueRoom(sizeof v), &v, sizeof v);
}

inline void RowStore::AddText(const char *utf8, int len) {
    if (len <= 0) {
        addTag(tEmptyText);
        return;
    }
    unsigned char *at;
    if (len < 256) {
        addTag(tText8);
        at = valueRoom(1 + static_cast<size_t>(len));
        *at++ = static_cast<unsigned char>(len);
    } else if (len < 65536) {
        addTag(tText16);
        at = valueRoom(2 + static_cast<size_t>(len));
        const auto n = static_cast<uint16_t>(len);
        std::memcpy(at, &n, sizeof n);
        at += sizeof n;
    } else {
        addTag(tText32);
        at = valueRoom(4 + static_cast<size_t>(len));
        const auto n = static_cast<uint32_t>(len);
        std::memcpy(at, &n, sizeof n);
        at += sizeof n;
    }
    std::memcpy(at, utf8, static_cast<size_t>(len));
}
