// Selects that compare columns with quoted texts are prepared once and run with the texts bound (a
// report runs thousands of them differing only in those texts). What they return must be exactly what
// SQLite returns for the statement as written: checked against SQLite itself on the same file.
#include "engine/Connection.h"
#include "engine/Session.h"
#include "engine/TQuery.h"
#include "TestSupport.h"

#include <sqlite3.h>

namespace {

class ComparedTextTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString db;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        db = Slash(tmp.path());
        exec("CREATE TABLE stock\n( ID autoinc, item_name char(128), Count_New char(4), price Float, "
             "Date_Julian char(12))");
        const char *rows[][4] = {{"Milk", "3", "2.5", "45364"},       {"Baker's", "10", "1.2", "45365"},
                                 {"a?b", "9", "10", "45366"},         {"Fish & Chips", "2", "4.75", "45367"},
                                 {"Café crème", "1", "0.8", "45366"}, {"O'Brien's \"best\"", "", "", "9999"}};
        for (const auto &r : rows)
            exec(QString("insert into stock (item_name, Count_New, price, Date_Julian) values ('%1', '%2', %3, '%4')")
                     .arg(QString::fromUtf8(r[0]).replace("'", "''"), r[1], *r[2] ? r[2] : "NULL", r[3]));
    }
    void TearDown() override { Session.Close(); }

    void exec(const QString &sql) {
        TQuery q;
        q.SetDatabaseName(db);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    // Column names, then every row, cells joined with '|', as the engine reads them.
    QStringList engine(const QString &sql) {
        TQuery q;
        q.SetDatabaseName(db);
        q.SetSQL(sql);
        q.Open();
        QStringList names, out;
        for (int i = 0; i < q.FieldCount(); ++i)
            names << q.Fields(i).FieldName();
        out << names.join('|');
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cells;
            for (int i = 0; i < q.FieldCount(); ++i)
                cells << q.Fields(i).AsString();
            out << cells.join('|');
        }
        return out;
    }
    // The same, as SQLite itself reads the statement as written.
    QStringList sqlite(const QString &sql) {
        sqlite3 *h = nullptr;
        sqlite3_open_v2((db + "stock.db").toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        QStringList out;
        EXPECT_EQ(sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK) << sql.toStdString();
        QStringList names;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            names << QString::fromUtf8(sqlite3_column_name(st, i));
        out << names.join('|');
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (sqlite3_column_type(st, i) == SQLITE_FLOAT)
                    cells << FormatNumberText(sqlite3_column_double(st, i));
                else
                    cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
            }
            out << cells.join('|');
        }
        sqlite3_finalize(st);
        sqlite3_close(h);
        return out;
    }
};

TEST_F(ComparedTextTest, ResultsAreThoseOfTheStatementAsWritten) {
    const struct {
        const char *sql;
        int rows; // data rows expected, so that an empty result on both sides is not taken for a pass
    } cases[] = {
        {"select *  from stock where \n date_julian >'45364' and date_julian < '45367'", 3},
        {"select *  from stock where  id ='2'\n and date_julian >'45000' and date_julian < '45400'", 1},
        {"select item_name from stock where item_name = 'Baker''s'", 1},
        {"select item_name from stock where item_name = 'a?b'", 1},
        {"select item_name from stock where item_name = 'O''Brien''s \"best\"'", 1},
        {"select item_name from stock where item_name='Café crème'", 1},
        {"select item_name from stock where Count_New >= '10' order by ID", 4}, // text order: '9' >= '10'
        {"select item_name from stock where price > '2' order by ID", 3},       // number order: a Float column
        {"select item_name from stock where price <> '2.5' and Count_New != '1' order by ID", 3},
        {"select 'x' as k, item_name, 'lit' from stock where item_name <> 'Milk' order by ID", 5},
        {"select item_name from stock where item_name in ('Milk', 'a?b') or Date_Julian between '45366' and '45367'", 4},
        {"select item_name from stock where LOWER(item_name) like 'm%' and \"Date_Julian\" <= '45364'", 1},
        {"select item_name from stock where date_julian = '45366' -- 'a note'\n order by ID", 2},
        {"select item_name from stock where /* 'a note' */ date_julian = '45366' order by ID", 2},
        // The text first, the column after it.
        {"select item_name from stock where '45366' = date_julian and '0.5' < price order by ID", 2},
        // A WHERE inside a quoted text is no WHERE; the texts before the real one stay as written.
        {"select 'a where b' = item_name as w, item_name from stock where item_name <> 'x where y' order by ID", 6},
        // Subqueries, IN lists and LIKE after the WHERE; ORDER BY and GROUP BY with compared texts.
        {"select item_name from stock where ID in (select ID from stock where price >= '1') and item_name in "
         "('Milk', 'a?b', 'Fish & Chips') order by Date_Julian = '45366', ID",
         3},
        {"select item_name from stock where item_name like 'M%' or item_name like '%''%' order by ID", 3},
        {"select Date_Julian, count(*) from stock where Count_New <> '' group by Date_Julian having "
         "Date_Julian >= '45365' order by Date_Julian",
         3},
        // A column named by its text: a subquery or a filter in the column list has a WHERE of its own.
        {"select (select count(*) from stock s where s.price > '1') n, item_name = 'Milk', Count_New >= '2' "
         "from stock order by ID",
         6},
        {"select count(*) filter (where price > '1'), max(item_name) = 'a?b' from stock where ID > '0'", 1},
        // A compound select: its ORDER BY names a column by repeating its text.
        {"select item_name, Count_New = '3' from stock where ID <= '2' union all select item_name, Count_New = '3' "
         "from stock where ID > '4' order by Count_New = '3', item_name",
         4},
    };
    // The engine's answer as one text, an error included, so that one case failing shows what it got
    // and the others still run.
    const auto engineText = [this](const QString &sql) {
        try {
            return engine(sql).join('\n').toStdString();
        } catch (const EDatabaseError &e) {
            return "error: " + e.Message().toStdString();
        }
    };
    for (const auto &c : cases) {
        const QStringList expected = sqlite(c.sql);
        EXPECT_EQ(expected.size() - 1, c.rows) << c.sql;
        EXPECT_EQ(engineText(c.sql), expected.join('\n').toStdString()) << c.sql;
        EXPECT_EQ(engineText(c.sql), expected.join('\n').toStdString()) << c.sql << " (second run)";
    }
}

TEST_F(ComparedTextTest, LikeWithAnEscapeClauseMatchesAsSqliteDoes) {
    // Names holding the characters a LIKE pattern treats specially, and names those would match if
    // they were taken as wildcards.
    for (const char *name : {"50% rye", "500 g flour", "a_b", "axb", "C:\\Bread", "C:Bread"})
        exec(QString("insert into stock (item_name, Count_New, price, Date_Julian) values ('%1', '1', 1, '45366')")
                 .arg(name));
    const struct {
        const char *sql;
        int rows;
    } cases[] = {
        {"select item_name from stock where LOWER(item_name) Like '50\\%%' ESCAPE '\\' order by ID", 1},
        {"select item_name from stock where LOWER(item_name) Like 'a\\_%' ESCAPE '\\' and Date_Julian = '45366' "
         "order by ID",
         1},
        {"select item_name from stock where Date_Julian >= '45366' and LOWER(item_name) Like 'c:\\\\b%' ESCAPE '\\' "
         "and price <> '2' order by ID",
         1},
        {"select item_name from stock where Count_New = '1' and LOWER(Item_Name) Like '%' ESCAPE '\\' order by ID", 7},
        {"select item_name from stock where item_name like 'o''b%' escape '\\' or item_name = 'a?b' order by ID", 2},
    };
    for (const auto &c : cases) {
        const QStringList expected = sqlite(c.sql);
        EXPECT_EQ(expected.size() - 1, c.rows) << c.sql;
        EXPECT_EQ(engine(c.sql), expected) << c.sql;
        EXPECT_EQ(engine(c.sql), expected) << c.sql << " (second run)";
    }
}

TEST_F(ComparedTextTest, OneStatementServesManyValues) {
    // The same statement with other values, many times in a row: each run returns its own rows.
    for (int round = 0; round < 3; ++round)
        for (int id = 1; id <= 6; ++id) {
            const QString sql = QString("select ID, item_name from stock where id ='%1' and date_julian > '%2'")
                                    .arg(id)
                                    .arg(round == 2 ? "45365" : "0");
            EXPECT_EQ(engine(sql), sqlite(sql)) << sql.toStdString();
        }
    // The history page's select, with the values of one page and of the next: one prepared statement.
    auto conn = Session.ConnectionFor(db);
    sqlite3_stmt *first = conn->Prepare("select *  from stock where  id ='1'\n and date_julian >'45000' and "
                                        "date_julian < '45400'");
    conn->Release(first);
    sqlite3_stmt *next = conn->Prepare("select *  from stock where  id ='2'\n and date_julian >'45001' and "
                                       "date_julian < '45401'");
    conn->Release(next);
    EXPECT_EQ(first, next);
    // A statement whose text does not close is reported by SQLite, as written.
    try {
        engine("select * from stock where item_name = 'Milk");
        FAIL() << "an unclosed text was accepted";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("where item_name = 'Milk")) << e.Message().toStdString();
    }
}

} // namespace
