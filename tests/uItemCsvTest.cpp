// The item CSV on its own: what it writes (read back by Python's csv module), what it reads (comma or
// semicolon, quotes, decimal comma, BOM, CR LF or LF, a header in any column order), the lines it
// refuses with their line numbers and reasons, and a 10,000-line file.
#include "uItemCsv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a record from the eight CSV fields in header order; it leaves Line unset, so only records
// read back carry a line number.
TItemCsvRecord Rec(QString store, QString dept, QString name, QString inStore, QString toBuy, QString keep,
                   QString price, QString note) {
    TItemCsvRecord r;
    r.Store = store;
    r.Department = dept;
    r.Name = name;
    r.InStore = inStore;
    r.ToBuy = toBuy;
    r.AlwaysStock = keep;
    r.Price = price;
    r.Note = note;
    return r;
}

// Flattens a record to its eight fields in header order, leaving out Line, so that records can be
// compared with EXPECT_EQ whatever line they came from.
QStringList Fields(const TItemCsvRecord &r) {
    return {r.Store, r.Department, r.Name, r.InStore, r.ToBuy, r.AlwaysStock, r.Price, r.Note};
}

// The rows of a CSV file as Python's csv module reads it (UTF-8).
QList<QStringList> PythonRows(const QByteArray &bytes) {
    // The temporary directory and its file are removed when this function returns, which is only
    // after Python has finished reading them.
    QTemporaryDir dir;
    const QString path = dir.path() + "/items.csv";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QProcess py;
    // newline='' lets the csv module handle line breaks inside quoted fields itself; the rows come
    // back as one JSON array of string arrays.
    py.start("/usr/bin/python3",
             {"-c", "import csv, json, sys\n"
                    "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                    "    print(json.dumps(list(csv.reader(f))))\n",
              path});
    EXPECT_TRUE(py.waitForFinished(20000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    QList<QStringList> rows;
    // If Python failed or printed nothing, the parsed array is empty and the caller's row count
    // check fails instead of this loop.
    for (const QJsonValue &row : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue &c : row.toArray())
            cells << c.toString();
        rows << cells;
    }
    return rows;
}

// Each row tests a case the writer must quote or keep as it is: a comma and double quotes in a
// name, a line break in a note, a semicolon in a store, non-ASCII text, empty numbers, padding
// spaces, a negative count, an exponent and text that starts with "=".
const QVector<TItemCsvRecord> kAwkward{
    Rec("Corner Shop", "Dairy", "Milk", "3", "0", "4", "2.5", ""),
    Rec("Corner Shop", "Hot food", "Fish, \"Chips\" & more", "0", "2", "1", "4.75", "line one\nline two"),
    Rec("North; Side", "Drinks", "Café crème", "", "", "", "", " padded "),
    Rec("Corner Shop", "Bakery", "Bread", "-1", "12", "0.5", "1e+20", "=1+1"),
};

TEST(ItemCsvTest, WrittenFileReadsBackInPythonsCsvModule) {
    const QByteArray bytes = WriteItemCsv(kAwkward);
    // The written file has no UTF-8 BOM, and it ends lines with CR LF, header included.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.startsWith("Store,Department,Name,Units in Store,Units to Buy,Always Stock,Price,Note\r\n"));
    const QList<QStringList> rows = PythonRows(bytes);
    // One row per record plus the header row.
    ASSERT_EQ(rows.size(), kAwkward.size() + 1);
    EXPECT_EQ(rows[0], ItemCsvHeader());
    for (int i = 0; i < kAwkward.size(); ++i)
        EXPECT_EQ(rows[i + 1], Fields(kAwkward[i])) << i;
    // Quoted only where needed.
    EXPECT_TRUE(bytes.contains("\r\nCorner Shop,Dairy,Milk,3,0,4,2.5,\r\n"));
}

TEST(ItemCsvTest, WrittenFileReadsBackTheSame) {
    // Writing and then reading must give back every field unchanged, the awkward ones included.
    const TItemCsvContent back = ReadItemCsv(WriteItemCsv(kAwkward));
    ASSERT_TRUE(back.Problems.isEmpty()) << back.Problems.first().Reason.toStdString();
    ASSERT_EQ(back.Records.size(), kAwkward.size());
    for (int i = 0; i < kAwkward.size(); ++i)
        EXPECT_EQ(Fields(back.Records[i]), Fields(kAwkward[i])) << i;
    // Lines counted from the header (line 1); the note with a line break takes two lines.
    EXPECT_EQ(back.Records[0].Line, 2);
    EXPECT_EQ(back.Records[1].Line, 3);
    EXPECT_EQ(back.Records[2].Line, 5);
}

TEST(ItemCsvTest, SpreadsheetDialectsAreRead) {
    struct Case {
        const char *what;
        QByteArray file;
    };
    const QStringList milk{"Corner Shop", "Dairy", "Milk", "3", "0", "4", "2.5", "fresh"};
    // Every case must give the same Milk record: " 3 " trimmed to "3", "2,5" and "2.50" read as
    // "2.5", and "4.0" as "4", whatever the separator, quoting, header order or line ends.
    const Case cases[] = {
        {"comma, LF", "Store,Department,Name,Units in Store,Units to Buy,Always Stock,Price,Note\n"
                      "Corner Shop,Dairy,Milk,3,0,4,2.5,fresh\n"},
        {"comma, CR LF, BOM", "\xEF\xBB\xBFStore,Department,Name,Units in Store,Units to Buy,Always Stock,Price,Note\r\n"
                              "Corner Shop,Dairy,Milk,3,0,4,2.5,fresh\r\n"},
        {"semicolon, decimal comma", "Store;Department;Name;Units in Store;Units to Buy;Always Stock;Price;Note\r\n"
                                     "Corner Shop;Dairy;Milk;3;0;4;2,5;fresh\r\n"},
        {"comma, quoted decimal comma, no final line end", "Store,Department,Name,Units in Store,Units to Buy,Always Stock,Price,Note\n"
                                                           "\"Corner Shop\",\"Dairy\",Milk, 3 ,0,4,\"2,5\",fresh"},
        {"header in another order, lower case", "name,store,price,note,department,units in store,units to buy,always stock\n"
                                                "Milk,Corner Shop,2.50,fresh,Dairy,3,0,4.0\n"},
        {"no header, blank lines", "\n\nCorner Shop,Dairy,Milk,3,0,4,2.5,fresh\n\n"},
    };
    for (const Case &c : cases) {
        const TItemCsvContent content = ReadItemCsv(c.file);
        // ASSERT stops at the first case that fails, and the message names that case.
        ASSERT_TRUE(content.Problems.isEmpty()) << c.what << ": " << content.Problems.first().Reason.toStdString();
        ASSERT_EQ(content.Records.size(), 1) << c.what;
        EXPECT_EQ(Fields(content.Records.first()), milk) << c.what;
    }
}

TEST(ItemCsvTest, BadLinesAreNamedWithTheirNumberAndReason) {
    const QByteArray header = "Store,Department,Name,Units in Store,Units to Buy,Always Stock,Price,Note\r\n";
    struct Case {
        const char *what;
        QByteArray body; // after the header: line 2 on
        int line;
        const char *reason;
    };
    // Each body gives exactly one problem. An unquoted decimal comma splits the price into two
    // fields, giving nine. An unclosed quote is reported on the line where it was opened, not on
    // the line where the file ends.
    const Case cases[] = {
        {"too few fields", "Corner Shop,Dairy,Milk,3,0\r\n", 2, "5 fields where 8 are expected"},
        {"too many fields", "Corner Shop,Dairy,Milk,3,0,4,2.5,x,y\r\n", 2, "9 fields where 8 are expected"},
        {"a letter in a count", "ok,Dairy,Milk,3,0,4,2.5,\r\nCorner Shop,Dairy,Eggs,1O,0,4,2.5,\r\n", 3,
         "Units in Store is not a number: \"1O\""},
        {"a decimal comma unquoted in a comma file", "Corner Shop,Dairy,Milk,3,0,4,2,5,\r\n", 2,
         "9 fields where 8 are expected"},
        {"two decimal separators", "Corner Shop,Dairy,Milk,3,0,4,\"1.234,5\",\r\n", 2, "Price is not a number: \"1.234,5\""},
        {"an unclosed quote", "Corner Shop,Dairy,Milk,3,0,4,2.5,ok\r\nCorner Shop,Dairy,\"Eggs,1,0,4,2.5,\r\nx,y\r\n",
         3, "a quote opened on this line is never closed"},
        {"text after a closing quote", "Corner Shop,Dairy,\"Eggs\"x,1,0,4,2.5,\r\n", 2,
         "text follows the closing quote of field 3"},
        {"no name", "Corner Shop,Dairy,,1,0,4,2.5,\r\n", 2, "the name is empty"},
        {"no store", ",Dairy,Eggs,1,0,4,2.5,\r\n", 2, "the store is empty"},
        {"no department", "Corner Shop,,Eggs,1,0,4,2.5,\r\n", 2, "the department is empty"},
        {"a name too long", "Corner Shop,Dairy," + QByteArray(129, 'n') + ",1,0,4,2.5,\r\n", 2,
         "the name is longer than 128 characters"},
        {"a BOM in the middle", "Corner Shop,Dairy,Milk,\xEF\xBB\xBF" "3,0,4,2.5,\r\n", 2,
         "Units in Store is not a number: \"\xEF\xBB\xBF" "3\""},
    };
    for (const Case &c : cases) {
        const TItemCsvContent content = ReadItemCsv(header + c.body);
        ASSERT_EQ(content.Problems.size(), 1) << c.what;
        EXPECT_EQ(content.Problems.first().Line, c.line) << c.what;
        EXPECT_EQ(content.Problems.first().Reason.toStdString(), QString::fromUtf8(c.reason).toStdString()) << c.what;
    }
    // A header that lacks a column stops the reading at once.
    const TItemCsvContent noPrice = ReadItemCsv("Store,Department,Name,Units in Store,Units to Buy,Always Stock,Note\n");
    ASSERT_EQ(noPrice.Problems.size(), 1);
    EXPECT_EQ(noPrice.Problems.first().Reason, "the header row has no column Price");
}

TEST(ItemCsvTest, TenThousandLinesWithBadOnesAmongThem) {
    QByteArray file = "Store;Department;Name;Units in Store;Units to Buy;Always Stock;Price;Note\n";
    for (int i = 0; i < 10000; ++i) {
        if (i % 1000 == 999)
            file += "Corner Shop;Dairy;Bad " + QByteArray::number(i) + ";x;0;0;1;\n";
        else
            file += "Corner Shop;Dairy;Item " + QByteArray::number(i) + ";" + QByteArray::number(i % 7) + ";0;2;" +
                    QByteArray::number(i % 13) + ",25;\"note; " + QByteArray::number(i) + "\"\n";
    }
    const TItemCsvContent content = ReadItemCsv(file);
    EXPECT_EQ(content.Records.size(), 9990);
    ASSERT_EQ(content.Problems.size(), 10);
    EXPECT_EQ(content.Problems.first().Line, 1001); // item 999 on line 999 + 2
    EXPECT_EQ(content.Problems.last().Line, 10001);
    EXPECT_EQ(content.Records.last().Name, "Item 9998");
    EXPECT_EQ(content.Records.last().Price, "1.25"); // 9998 % 13 = 1
    EXPECT_EQ(content.Records.last().Note, "note; 9998");
    EXPECT_EQ(content.Records.last().Line, 10000);
}

TEST(ItemCsvTest, NumbersAsSpreadsheetsWriteThem) {
    // Each pair maps input text to the normalised text it must give: a decimal comma becomes a
    // point, spaces are trimmed, ",5" becomes "0.5", "4.0" becomes "4" and "1e3" becomes "1000";
    // empty text is accepted and gives empty text.
    const std::pair<const char *, const char *> good[] = {{"2.5", "2.5"}, {"2,5", "2.5"}, {" 3 ", "3"}, {"-1", "-1"},
                                                          {"4.0", "4"},   {",5", "0.5"},  {"1e3", "1000"}, {"", ""}};
    for (auto [text, number] : good) {
        // Starting from "unset" proves the function writes its result even for empty input.
        QString out = "unset";
        EXPECT_TRUE(ReadCsvNumber(text, out)) << text;
        EXPECT_EQ(out, number) << text;
    }
    // Refused: letters, a thousands separator (either "." beside "," or a space), a currency sign,
    // two points, a doubled sign, a bare exponent, and inf or nan.
    for (const char *bad : {"x", "1O", "1.234,5", "1 000", "$2", "2.5.1", "--1", "1e", "inf", "nan"}) {
        QString out;
        EXPECT_FALSE(ReadCsvNumber(bad, out)) << bad;
    }
}

} // namespace
