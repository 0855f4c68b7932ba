// The compact rows of a live result: every value reads back exactly as it was stored, and a cell read
// before a row is written again stays valid.
#include "engine/RowStore.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>

namespace {

TCell number(double v) {
    TCell c;
    c.kind = TCell::Number;
    c.num = v;
    return c;
}

TCell text(const QString &s) {
    TCell c;
    c.kind = TCell::Text;
    c.str = s;
    return c;
}

// What a cell says, in one comparable form: "null", "n:<bits>" or "t:<text>".
std::string shown(const TCell &c) {
    switch (c.kind) {
    case TCell::Null:
        return "null";
    case TCell::Number: {
        // The exact bits, so -0 and 0 differ.
        return "n:" + std::to_string(std::signbit(c.num)) + ":" + QString::number(c.num, 'g', 17).toStdString();
    }
    case TCell::Text:
        return "t:" + c.str.toStdString();
    case TCell::Utf8:
        return "t:" + std::string(c.utf8, static_cast<size_t>(c.len));
    }
    return "?";
}

} // namespace

TEST(RowStoreTest, EveryValueReadsBackAsStored) {
    const std::vector<TCell> values = {
        TCell{},
        number(0),
        number(-0.0),
        number(1),
        number(-128),
        number(127),
        number(128),
        number(-32768),
        number(32767),
        number(32768),
        number(-2147483648.0),
        number(2147483647.0),
        number(2147483648.0),
        number(2.5),
        number(0.1),
        number(-1e300),
        number(9007199254740993.0),
        number(std::numeric_limits<double>::denorm_min()),
        text(QString()),
        text(QStringLiteral("Milk")),
        text(QStringLiteral("Äpfel und Éclair 🍎")),
        text(QString(255, QLatin1Char('a'))),
        text(QString(256, QLatin1Char('b'))),
        text(QString(65535, QLatin1Char('c'))),
        text(QString(65536, QLatin1Char('d'))),
        text(QString(300000, QLatin1Char('e'))), // longer than a block
    };
    RowStore store;
    store.Reset(static_cast<int>(values.size()));
    // Many rows, so that the rows span several blocks; each row holds the values shifted by its number.
    const int rows = 400;
    for (int r = 0; r < rows; ++r) {
        std::vector<TCell> row;
        for (size_t c = 0; c < values.size(); ++c)
            row.push_back(values[(c + static_cast<size_t>(r)) % values.size()]);
        store.SetRow(store.Count(), row);
    }
    ASSERT_EQ(store.Count(), rows);
    for (int r = 0; r < rows; r += 7)
        for (size_t c = 0; c < values.size(); ++c) {
            const TCell &want = values[(c + static_cast<size_t>(r)) % values.size()];
            // An empty text stays a text, distinct from null.
            const std::string expected = want.kind == TCell::Text && want.str.isNull() ? "t:" : shown(want);
            EXPECT_EQ(shown(store.Cell(r, static_cast<int>(c))), expected) << "row " << r << " column " << c;
        }
    // A row read whole says the same as its cells one by one.
    std::vector<TCell> whole;
    store.ReadRow(5, whole);
    for (size_t c = 0; c < values.size(); ++c)
        EXPECT_EQ(shown(whole[c]), shown(store.Cell(5, static_cast<int>(c))));
}

TEST(RowStoreTest, WritingARowKeepsItsOtherValuesAndCellsReadBefore) {
    RowStore store;
    store.Reset(4);
    for (int r = 0; r < 3; ++r)
        store.SetRow(store.Count(), {number(r + 1), text(QStringLiteral("Bread %1").arg(r)), number(0), TCell{}});
    const TCell nameBefore = store.Cell(1, 1);
    ASSERT_EQ(nameBefore.kind, TCell::Utf8);

    // Cases: a count that fits where the old one was, one that needs more bytes, a number where a null
    // was, a new text.
    struct Case {
        int column;
        TCell value;
    };
    const std::vector<Case> cases = {
        {2, number(7)}, {2, number(100000)}, {3, number(2.25)}, {1, text(QStringLiteral("Sourdough loaf"))}};
    std::vector<std::string> expected = {shown(number(2)), "t:Bread 1", shown(number(0)), "null"};
    for (const Case &k : cases) {
        std::vector<TCell> row;
        store.ReadRow(1, row);
        std::vector<bool> changed(4, false);
        row[static_cast<size_t>(k.column)] = k.value;
        changed[static_cast<size_t>(k.column)] = true;
        store.WriteCells(1, row, changed);
        expected[static_cast<size_t>(k.column)] = shown(k.value);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(shown(store.Cell(1, c)), expected[static_cast<size_t>(c)]) << "column " << c;
        // The rows around it are untouched.
        EXPECT_EQ(shown(store.Cell(0, 1)), "t:Bread 0");
        EXPECT_EQ(shown(store.Cell(2, 1)), "t:Bread 2");
    }
    // The text read before the row was written again still reads as it was.
    EXPECT_EQ(shown(nameBefore), "t:Bread 1");

    // Inserting and erasing rows moves the others.
    store.InsertRow(0, {number(9), text(QStringLiteral("first")), TCell{}, TCell{}});
    EXPECT_EQ(shown(store.Cell(0, 1)), "t:first");
    EXPECT_EQ(shown(store.Cell(2, 1)), "t:Sourdough loaf");
    store.EraseRow(0);
    EXPECT_EQ(shown(store.Cell(0, 1)), "t:Bread 0");
    EXPECT_EQ(store.Count(), 3);
}
