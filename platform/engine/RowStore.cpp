#include "engine/RowStore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kMaxBlock = 1024 * 1024;

template <typename T> T load(const unsigned char *at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace

// The bytes a value takes after the tags (texts: with their length).
size_t RowStore::valueSize(unsigned char tag, const unsigned char *at) {
    switch (tag) {
    case tInt8:
        return 1;
    case tInt16:
        return 2;
    case tInt32:
        return 4;
    case tDouble:
        return 8;
    case tText8:
        return 1 + *at;
    case tText16:
        return 2 + load<uint16_t>(at);
    case tText32:
        return 4 + load<uint32_t>(at);
    default:
        return 0;
    }
}

void RowStore::Reset(int columns) {
    columns_ = columns;
    rows_.clear();
    rows_.shrink_to_fit();
    blocks_.clear();
    next_ = nullptr;
    free_ = 0;
    nextBlock_ = 2048;
    decoded_ = nullptr;
    offsets_.assign(static_cast<size_t>(columns), 0);
}

unsigned char *RowStore::place(size_t len) {
    if (len > kMaxBlock / 4) { // a very long row gets a block of its own
        blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(len));
        return blocks_.back().get();
    }
    if (free_ < len) {
        // Blocks grow from a small first one: a result of a few rows (opened thousands of times in a row
        // by a report) costs one small allocation, a large result few large ones.
        const size_t size = std::max(nextBlock_, len);
        nextBlock_ = std::min(nextBlock_ * 4, kMaxBlock);
        blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
        next_ = blocks_.back().get();
        free_ = size;
    }
    unsigned char *at = next_;
    next_ += len;
    free_ -= len;
    return at;
}

void RowStore::growValues(size_t n) {
    values_.resize(std::max(values_.size() * 2, std::max<size_t>(nvalues_ + n, 256)));
}

void RowStore::EndRow() {
    // A back end gives every column; a short row is filled with nulls so that reading stays in bounds.
    while (ntags_ < static_cast<size_t>(columns_))
        addTag(tNull);
    ntags_ = static_cast<size_t>(columns_); // and a long one cut there
    unsigned char *rec = place(ntags_ + nvalues_);
    if (ntags_ > 0)
        std::memcpy(rec, tags_.data(), ntags_);
    if (nvalues_ > 0)
        std::memcpy(rec + ntags_, values_.data(), nvalues_);
    rows_.push_back(rec);
}

uint32_t RowStore::offsetOf(const unsigned char *rec, int column) const {
    if (column == 0) // the first column (most often the ID) needs no decoding
        return static_cast<uint32_t>(columns_);
    if (rec != decoded_) {
        uint32_t at = static_cast<uint32_t>(columns_);
        for (int c = 0; c < columns_; ++c) {
            offsets_[static_cast<size_t>(c)] = at;
            at += static_cast<uint32_t>(valueSize(rec[c], rec + at));
        }
        decoded_ = rec;
    }
    return offsets_[static_cast<size_t>(column)];
}

TCell RowStore::Cell(int row, int column) const {
    TCell c;
    const unsigned char *rec = rows_[static_cast<size_t>(row)];
    decode(c, rec[column], rec + offsetOf(rec, column));
    return c;
}

void RowStore::decode(TCell &c, unsigned char tag, const unsigned char *at) {
    switch (tag) {
    case tNull:
        break;
    case tInt8:
        c.kind = TCell::Number;
        c.num = static_cast<int8_t>(*at);
        break;
    case tInt16:
        c.kind = TCell::Number;
        c.num = load<int16_t>(at);
        break;
    case tInt32:
        c.kind = TCell::Number;
        c.num = load<int32_t>(at);
        break;
    case tDouble:
        c.kind = TCell::Number;
        c.num = load<double>(at);
        break;
    case tEmptyText:
        c.kind = TCell::Utf8;
        c.utf8 = reinterpret_cast<const char *>(at);
        c.len = 0;
        break;
    case tText8:
        c.kind = TCell::Utf8;
        c.len = *at;
        c.utf8 = reinterpret_cast<const char *>(at + 1);
        break;
    case tText16:
        c.kind = TCell::Utf8;
        c.len = load<uint16_t>(at);
        c.utf8 = reinterpret_cast<const char *>(at + 2);
        break;
    case tText32:
        c.kind = TCell::Utf8;
        c.len = static_cast<int>(load<uint32_t>(at));
        c.utf8 = reinterpret_cast<const char *>(at + 4);
        break;
    }
}

void RowStore::ReadRow(int row, std::vector<TCell> &out) const {
    out.resize(static_cast<size_t>(columns_));
    const unsigned char *rec = rows_[static_cast<size_t>(row)];
    uint32_t at = static_cast<uint32_t>(columns_);
    for (int c = 0; c < columns_; ++c) {
        TCell &cell = out[static_cast<size_t>(c)];
        if (!cell.str.isNull())
            cell.str = QString();
        cell.kind = TCell::Null;
        cell.len = 0;
        cell.num = 0;
        decode(cell, rec[c], rec + at);
        at += static_cast<uint32_t>(valueSize(rec[c], rec + at));
    }
}

void RowStore::addCell(const TCell &cell) {
    switch (cell.kind) {
    case TCell::Null:
        AddNull();
        break;
    case TCell::Number:
        AddNumber(cell.num);
        break;
    case TCell::Text: {
        const QByteArray utf8 = cell.str.toUtf8();
        AddText(utf8.constData(), static_cast<int>(utf8.size()));
        break;
    }
    case TCell::Utf8:
        AddText(cell.utf8, cell.len);
        break;
    }
}

void RowStore::SetRow(int row, const std::vector<TCell> &cells) {
    BeginRow();
    for (int c = 0; c < columns_; ++c)
        addCell(c < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(c)] : TCell{});
    // The record is appended and then moved into the row's place: the cells may point into the
    // row's old record, which stays as it is.
    EndRow();
    if (row == Count() - 1)
        return;
    const unsigned char *rec = rows_.back();
    rows_.pop_back();
    rows_[static_cast<size_t>(row)] = rec;
}

void RowStore::WriteCells(int row, const std::vector<TCell> &cells, const std::vector<bool> &changed) {
    unsigned char *rec = const_cast<unsigned char *>(rows_[static_cast<size_t>(row)]);
    // Numbers that take as many bytes as before are written over the old ones (a count changed by a
    // bulk pass): nothing can point at a number, and the other values stay where they are.
    bool inPlace = true;
    for (int c = 0; c < columns_ && inPlace; ++c) {
        if (!changed[static_cast<size_t>(c)])
            continue;
        const TCell &cell = cells[static_cast<size_t>(c)];
        if (cell.kind != TCell::Number || rec[c] < tInt8 || rec[c] > tDouble) {
            inPlace = false;
            break;
        }
        BeginRow();
        AddNumber(cell.num);
        const uint32_t at = offsetOf(rec, c);
        if (nvalues_ != valueSize(rec[c], rec + at))
            inPlace = false;
    }
    if (inPlace) {
        for (int c = 0; c < columns_; ++c) {
            if (!changed[static_cast<size_t>(c)])
                continue;
            BeginRow();
            AddNumber(cells[static_cast<size_t>(c)].num);
            const uint32_t at = offsetOf(rec, c);
            rec[c] = tags_[0];
            if (nvalues_ > 0)
                std::memcpy(rec + at, values_.data(), nvalues_);
        }
        return;
    }
    // Otherwise a new record: the values that did not change are copied as they are stored.
    BeginRow();
    for (int c = 0; c < columns_; ++c) {
        if (changed[static_cast<size_t>(c)]) {
            addCell(cells[static_cast<size_t>(c)]);
        } else {
            const uint32_t at = offsetOf(rec, c);
            const size_t size = valueSize(rec[c], rec + at);
            addTag(rec[c]);
            if (size > 0)
                std::memcpy(valueRoom(size), rec + at, size);
        }
    }
    EndRow();
    rows_[static_cast<size_t>(row)] = rows_.back();
    rows_.pop_back();
}

void RowStore::InsertRow(int at, const std::vector<TCell> &cells) {
    SetRow(Count(), cells); // appended, then moved to its place
    if (at == Count() - 1)
        return;
    const unsigned char *rec = rows_.back();
    rows_.pop_back();
    rows_.insert(rows_.begin() + at, rec);
}

void RowStore::EraseRow(int at) {
    rows_.erase(rows_.begin() + at);
}
