#pragma once
// The item list as CSV, for spreadsheets: one header row (Store, Department, Name, Units in Store,
// Units to Buy, Always Stock, Price, Note) and one row per item. Writing gives UTF-8, comma separated,
// numbers with a decimal point, a field quoted only where it must be, lines ended by CR LF. Reading
// takes what spreadsheets write: comma or semicolon separated, quoted fields (line breaks and doubled
// quotes inside them), a decimal point or a decimal comma, CR LF or LF line ends, a byte-order mark,
// and text in UTF-8 (or, when a file is not valid UTF-8, the Windows code page of older spreadsheets).
// Pure text work: no database, no widgets.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// One item as the file holds it. Numbers are kept as the program keeps them in text (2.5, 3), with a
// point; an empty text is an empty field (no value).
struct TItemCsvRecord {
    int Line = 0; // the file line the record starts on (1 is the header)
    QString Store, Department, Name;
    QString InStore, ToBuy, AlwaysStock, Price;
    QString Note;
};

// A line that cannot be read, and why.
struct TItemCsvProblem {
    int Line = 0;
    QString Reason;
};

struct TItemCsvContent {
    QVector<TItemCsvRecord> Records;
    QVector<TItemCsvProblem> Problems;
};

// The header row's captions, in the order the columns are written.
const QStringList &ItemCsvHeader();

// The whole file: the header row and one row per record, in the order given.
QByteArray WriteItemCsv(const QVector<TItemCsvRecord> &records);
// One field as written: between double quotes (inner ones doubled) when it holds the separator, a
// quote, a line break or a leading or trailing blank; as it is otherwise.
QString CsvField(const QString &text, QChar separator = QLatin1Char(','));

// Reads a file. Every line that cannot be read is a problem with its line number; the records are the
// lines that can. The header row is optional: with it the columns may come in any order.
TItemCsvContent ReadItemCsv(const QByteArray &bytes);

// A number as a spreadsheet writes it (2.5, 2,5, -1, 1e3, blanks around it), in the program's text form
// (2.5); false when the text is not one number.
bool ReadCsvNumber(const QString &text, QString &numberText);
