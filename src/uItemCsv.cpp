/*
 * Reads and writes the item list as CSV text. Writing joins the ItemCsvHeader captions and each
 * record's fields with commas, quoting through CsvField, and ends every row with CR LF. Reading
 * runs in stages: decode turns the bytes into text, detectSeparator picks comma or semicolon from
 * the first line, and splitRecords cuts the text into records that carry their starting line
 * numbers. ReadItemCsv then places columns through an optional header, turns the number columns
 * into text form with ReadCsvNumber, and checks each record. A record that passes goes to Records
 * and one that fails goes to Problems. No state is kept between calls.
 */
#include "uItemCsv.h"

#include "engine/TQuery.h"

#include <QStringDecoder>
#include <cmath>

namespace {

// Indexes both the header captions and the per-column arrays in ReadItemCsv, in written column
// order, so ItemCsvHeader()[c] is the caption of column c and ColumnCount (8) is the number of
// columns.
enum Column { StoreCol, DepartmentCol, NameCol, InStoreCol, ToBuyCol, AlwaysStockCol, PriceCol, NoteCol, ColumnCount };

// Widths of the item table's text columns: a longer text would be cut when stored.
constexpr int kDepartmentWidth = 64, kNameWidth = 128, kNoteWidth = 255;

// Characters as the table counts them: one for a character outside the basic plane.
qsizetype characters(const QString &s) {
    // toUcs4 turns each surrogate pair into one code point: a text made of one emoji is 2 QChars
    // but counts as 1 here.
    return s.toUcs4().size();
}

QString decode(const QByteArray &bytes) {
    QByteArray body = bytes;
    // A UTF-8 byte-order mark is dropped first; left in, it would lead the first caption, which
    // trimmed() does not remove, and the header would not match.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    // Bytes that are not valid UTF-8 are read again as Latin-1, where every byte is one character,
    // so decoding never fails.
    if (utf8.hasError())
        return QString::fromLatin1(body);
    return text;
}

// The separator of the file: the one of comma and semicolon that its first line uses more (outside
// quotes); a comma when neither appears.
QChar detectSeparator(const QString &text) {
    int commas = 0, semicolons = 0;
    bool quoted = false;
    for (const QChar c : text) {
        // A quote toggles the quoted state, so a separator or line break inside a quoted caption
        // neither counts nor ends the first line.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolons;
    }
    // Ties go to the comma: the first line a;b,c;d has 2 semicolons to 1 comma and gives ';',
    // while a line with one of each gives ','.
    return semicolons > commas ? QLatin1Char(';') : QLatin1Char(',');
}

// One record as split, before any column is checked; line is where the record starts, which stays
// right when a quoted field spans several lines.
struct RawRecord {
    int line = 0;
    QStringList fields;
    QString problem; // set when the line could not be split into fields
};

// Splits the text into records: quoted fields may hold separators, doubled quotes and line breaks.
QVector<RawRecord> splitRecords(const QString &text, QChar sep) {
    QVector<RawRecord> records;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int line = 1;
    const auto atLineEnd = [&](qsizetype k) {
        // The end of the text counts as a line end, so the last line needs no line break.
        return k >= n || text.at(k) == QLatin1Char('\n') || text.at(k) == QLatin1Char('\r');
    };
    // Moves past one line end (CR LF, LF or CR) at i.
    const auto skipLineEnd = [&] {
        // A lone CR, a lone LF and CR LF each count as one line end; LF followed by CR counts as
        // two, the second giving a blank line that is skipped.
        if (i < n && text.at(i) == QLatin1Char('\r'))
            ++i;
        if (i < n && text.at(i) == QLatin1Char('\n'))
            ++i;
        ++line;
    };
    while (i < n) {
        RawRecord rec;
        rec.line = line;
        QString field;
        bool done = false;
        while (!done) {
            field.clear();
            // A field counts as quoted only when the quote is its very first character; a quote
            // later in an unquoted field, or after leading blanks, is kept as an ordinary
            // character.
            if (i < n && text.at(i) == QLatin1Char('"')) {
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar c = text.at(i);
                    if (c == QLatin1Char('"')) {
                        // Two quotes in a row stand for one quote in the field: "a""b" gives a"b.
                        if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                            field += c;
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                        // A line break inside quotes belongs to the field, as LF.
                        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                            ++i;
                        field += QLatin1Char('\n');
                        ++line;
                        ++i;
                        continue;
                    }
                    field += c;
                    ++i;
                }
                // An unclosed quote swallows the rest of the text, so splitting stops: this record
                // is the last, and the lines after it are not reported on their own.
                if (!closed) {
                    rec.problem = QStringLiteral("a quote opened on this line is never closed");
                    records.append(rec);
                    return records;
                }
                // Blanks after the closing quote are let through; anything else is an error.
                while (i < n && text.at(i) == QLatin1Char(' '))
                    ++i;
                // The field keeps what was read up to the closing quote, the rest of the line is
                // skipped, and the problem goes with the record so that ReadItemCsv reports it
                // instead of reading its columns.
                if (i < n && text.at(i) != sep && !atLineEnd(i)) {
                    rec.problem = QStringLiteral("text follows the closing quote of field %1").arg(rec.fields.size() + 1);
                    while (!atLineEnd(i))
                        ++i;
                }
            } else {
                while (i < n && text.at(i) != sep && !atLineEnd(i))
                    field += text.at(i++);
            }
            rec.fields.append(field);
            // Every separator starts another field, so a trailing separator gives an empty last
            // field: a,b, has three fields.
            if (i < n && text.at(i) == sep) {
                ++i;
                continue;
            }
            done = true;
        }
        skipLineEnd();
        // A line with nothing on it is no record.
        if (rec.problem.isEmpty() && rec.fields.size() == 1 && rec.fields.first().trimmed().isEmpty())
            continue;
        // Records keep file order. A line of blanks alone is skipped, but a line of separators
        // alone such as ,, is kept with three empty fields and later fails the field count.
        records.append(rec);
    }
    return records;
}

} // namespace

const QStringList &ItemCsvHeader() {
    // Built on the first call and shared afterwards; ReadItemCsv compares captions with it without
    // regard to case.
    static const QStringList header{QStringLiteral("Store"),        QStringLiteral("Department"),
                                    QStringLiteral("Name"),         QStringLiteral("Units in Store"),
                                    QStringLiteral("Units to Buy"), QStringLiteral("Always Stock"),
                                    QStringLiteral("Price"),        QStringLiteral("Note")};
    return header;
}

QString CsvField(const QString &text, QChar separator) {
    // Leading or trailing blanks are quoted so that readers that trim unquoted fields keep them;
    // say "hi" is written as "say ""hi""".
    const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
                       text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString s = text;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QByteArray WriteItemCsv(const QVector<TItemCsvRecord> &records) {
    QString text;
    // The reserve is a guess of 64 characters per row; the text grows past it when it must.
    text.reserve(64 + records.size() * 64);
    // Fields are joined with a comma, the separator CsvField quotes for by default, so a field
    // holding a comma is always quoted.
    const auto row = [&text](std::initializer_list<const QString *> fields) {
        bool first = true;
        for (const QString *f : fields) {
            if (!first)
                text += QLatin1Char(',');
            first = false;
            text += CsvField(*f);
        }
        text += QLatin1String("\r\n");
    };
    const QStringList &h = ItemCsvHeader();
    row({&h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6], &h[7]});
    for (const TItemCsvRecord &r : records)
        row({&r.Store, &r.Department, &r.Name, &r.InStore, &r.ToBuy, &r.AlwaysStock, &r.Price, &r.Note});
    // toUtf8 adds no byte-order mark.
    return text.toUtf8();
}

bool ReadCsvNumber(const QString &text, QString &numberText) {
    const QString t = text.trimmed();
    // Blank text is a valid empty value: numberText is cleared and true returned.
    if (t.isEmpty()) {
        numberText.clear();
        return true;
    }
    // [+-] digits [. or , digits] [e [+-] digits], with at least one digit before the exponent.
    QByteArray s;
    s.reserve(t.size());
    qsizetype i = 0;
    const qsizetype n = t.size();
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < n && t.at(i) >= QLatin1Char('0') && t.at(i) <= QLatin1Char('9'))
            s += char(t.at(i++).unicode());
        return i - from;
    };
    if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
        s += char(t.at(i++).unicode());
    qsizetype mantissa = digits();
    if (i < n && (t.at(i) == QLatin1Char('.') || t.at(i) == QLatin1Char(','))) {
        s += '.';
        ++i;
        mantissa += digits();
    }
    // Both .5 and 5. pass with one mantissa digit; a lone comma or e3 fails.
    if (mantissa == 0)
        return false;
    if (i < n && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        s += 'e';
        ++i;
        if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
            s += char(t.at(i++).unicode());
        if (digits() == 0)
            return false;
    }
    // Anything left over fails the whole text, so 1,234.5 or 12 kg is not a number.
    if (i != n)
        return false;
    bool ok = false;
    const double v = s.toDouble(&ok);
    // An overflow such as 1e999 shows as a failed conversion or an infinity, and both are refused.
    if (!ok || !std::isfinite(v))
        return false;
    // numberText is written only on success; a text that fails leaves it as it was.
    numberText = FormatNumberText(v);
    return true;
}

TItemCsvContent ReadItemCsv(const QByteArray &bytes) {
    TItemCsvContent out;
    const QString text = decode(bytes);
    const QChar sep = detectSeparator(text);
    const QVector<RawRecord> raw = splitRecords(text, sep);

    // Column positions: the header's when the file has one, else the order the program writes.
    int position[ColumnCount];
    for (int c = 0; c < ColumnCount; ++c)
        position[c] = c;
    int fieldsExpected = ColumnCount;
    qsizetype first = 0;
    // A first record with a problem is never taken as a header; it is reported below like any
    // other line.
    if (!raw.isEmpty() && raw.first().problem.isEmpty()) {
        const QStringList &header = raw.first().fields;
        const auto isCaption = [](const QString &f) {
            return ItemCsvHeader().contains(f.trimmed(), Qt::CaseInsensitive);
        };
        // Only the first field decides: when it matches any caption, the whole row is read as the
        // header, and every caption must then be found in it.
        if (!header.isEmpty() && isCaption(header.first())) {
            first = 1;
            QStringList missing;
            // Columns with other captions are ignored; when a caption appears twice, the later
            // column wins, because k runs forward and keeps overwriting.
            for (int c = 0; c < ColumnCount; ++c) {
                position[c] = -1;
                for (int k = 0; k < header.size(); ++k)
                    if (header[k].trimmed().compare(ItemCsvHeader()[c], Qt::CaseInsensitive) == 0)
                        position[c] = k;
                if (position[c] < 0)
                    missing << ItemCsvHeader()[c];
            }
            if (!missing.isEmpty()) {
                out.Problems.append({raw.first().line, QStringLiteral("the header row has no column ") +
                                                           missing.join(QStringLiteral(", "))});
                // A missing caption stops the read: this one problem comes back with no records,
                // since no column could be placed.
                return out;
            }
            // With a header, every row must have as many fields as the header, unknown columns
            // included.
            fieldsExpected = static_cast<int>(header.size());
        }
    }

    // Indexed by Column like numbers below; the first three entries are never read, since the loop
    // starts at InStoreCol.
    const QString numberColumns[] = {QString(), QString(), QString(), ItemCsvHeader()[InStoreCol],
                                     ItemCsvHeader()[ToBuyCol], ItemCsvHeader()[AlwaysStockCol], ItemCsvHeader()[PriceCol]};
    out.Records.reserve(raw.size());
    for (qsizetype r = first; r < raw.size(); ++r) {
        const RawRecord &rec = raw[r];
        const auto problem = [&](const QString &why) { out.Problems.append({rec.line, why}); };
        if (!rec.problem.isEmpty()) {
            problem(rec.problem);
            continue;
        }
        // Exactly as many fields as columns: one more or less is as a rule an unquoted decimal comma or
        // a separator inside a name, and reading on would put values into the wrong columns.
        const int count = static_cast<int>(rec.fields.size());
        if (count != fieldsExpected) {
            problem(QStringLiteral("%1 fields where %2 are expected").arg(count).arg(fieldsExpected));
            continue;
        }
        const auto field = [&](Column c) { return rec.fields[position[c]]; };
        TItemCsvRecord item;
        item.Line = rec.line;
        item.Store = field(StoreCol);
        item.Department = field(DepartmentCol);
        item.Name = field(NameCol);
        item.Note = field(NoteCol);
        QString why;
        QString *numbers[] = {nullptr, nullptr, nullptr, &item.InStore, &item.ToBuy, &item.AlwaysStock, &item.Price};
        for (int c = InStoreCol; c <= PriceCol; ++c) {
            const QString value = field(static_cast<Column>(c));
            // The first number that fails gives the reason and ends the loop, and the whole record
            // is then dropped.
            if (!ReadCsvNumber(value, *numbers[c])) {
                why = QStringLiteral("%1 is not a number: \"%2\"").arg(numberColumns[c], value.trimmed());
                break;
            }
        }
        const auto hasBreak = [](const QString &s) {
            return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) || s.contains(QChar(0));
        };
        // The checks run in this order and only the first failure is reported: a line with an
        // empty store and an overlong name names only the store.
        if (!why.isEmpty()) {
        } else if (item.Store.trimmed().isEmpty()) {
            why = QStringLiteral("the store is empty");
        } else if (item.Department.trimmed().isEmpty()) {
            why = QStringLiteral("the department is empty");
        } else if (item.Name.trimmed().isEmpty()) {
            why = QStringLiteral("the name is empty");
        } else if (hasBreak(item.Store) || hasBreak(item.Department)) {
            why = QStringLiteral("a store or department name holds a line break");
        } else if (characters(item.Department) > kDepartmentWidth) {
            why = QStringLiteral("the department is longer than %1 characters").arg(kDepartmentWidth);
        } else if (characters(item.Name) > kNameWidth) {
            why = QStringLiteral("the name is longer than %1 characters").arg(kNameWidth);
        } else if (characters(item.Note) > kNoteWidth) {
            why = QStringLiteral("the note is longer than %1 characters").arg(kNoteWidth);
        }
        if (!why.isEmpty()) {
            problem(why);
            continue;
        }
        // Each record carries Line, the line it starts on, so a record with a quoted line break is
        // reported where it begins.
        out.Records.append(std::move(item));
    }
    return out;
}
