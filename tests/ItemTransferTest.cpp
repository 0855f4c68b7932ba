// Moving the item list through CSV with the program running: File > Export Items… writes what Python's
// csv module reads back; export then import gives the same rows, into the same database (nothing to do)
// and into an empty one; the import window shows what will be added and changed and every unreadable
// line; unknown stores and departments are offered; an import that fails stores nothing.
#include "engine/SqliteConnection.h"
#include "ProgramHarness.h"

#include "uItemImport.h"
#include "uItemTransfer.h"

#include "engine/Connection.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTreeWidget>

namespace {

// Each test gets the same three departments and two stores. Setting "0" selects Corner Shop. Items
// store their store as that list index, so "0" is Corner Shop and "1" is North Side.
class ItemTransferTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        WriteLists({"Dairy", "Hot food", "Drinks"}, {"Corner Shop", "North Side"});
        WriteSettings("0");
    }
    // The whole item table comes back sorted, one row per line, so before and after states compare
    // as single strings.
    QString ItemRows() {
        return Rows("select Store, Department, item_name, Count_InStore, Count_New, count_default, "
                    "Price, Note from item order by Store, Department, item_name")
            .join('\n');
    }
    // The fixture covers the awkward cases. One name has a comma, quotes and an ampersand. One has
    // accented letters. One row has empty counts and a NULL price, which export as empty cells.
    void AddFixture() {
        AddItemRow("0", "Dairy", "Milk", "0", "3", "4", "2.5");
        AddItemRow("0", "Hot food", "Fish, \"Chips\" & more", "2", "0", "1", "4.75");
        AddItemRow("1", "Drinks", "Café crème", "", "", "", "NULL");
        Exec("update item set Note = 'line one' where item_name = 'Milk'");
    }
    // The file path is passed to python3 as argv[1]. The script prints csv.reader's rows as JSON,
    // which is parsed back into string lists. If the process gives no output, the result is an
    // empty list.
    QList<QStringList> PythonRows(const QString &path) {
        QProcess py;
        py.start("/usr/bin/python3", {"-c", "import csv, json, sys\n"
                                            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                            "    print(json.dumps(list(csv.reader(f))))\n",
                                      path});
        EXPECT_TRUE(py.waitForFinished(20000));
        QList<QStringList> rows;
        for (const QJsonValue &row : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
            QStringList cells;
            for (const QJsonValue &c : row.toArray())
                cells << c.toString();
            rows << cells;
        }
        return rows;
    }
    // File > Export Items… for the store at `choice` of the window's list (0: all stores).
    void ExportThroughMenu(int choice, const QString &path) {
        // The file dialog's answer is queued before the menu is triggered, because the dialog
        // opens during the trigger.
        dialogs->fileAnswers.push_back(path);
        // Choice 0 is "all stores" and the stores follow in list order, so 2 selects North Side.
        WhenModal([choice](QWidget *w) {
            auto *box = Child<QComboBox>(w, "ExportStore");
            box->setCurrentIndex(choice);
            QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
        });
        Form1->ExportItems1->trigger();
    }
    // File > Import Items…; `look` sees the import window before `accept` decides its button.
    void ImportThroughMenu(const QString &path, bool accept, std::function<void(QWidget *)> look = nullptr) {
        dialogs->fileAnswers.push_back(path);
        WhenModal([accept, look](QWidget *w) {
            if (look)
                look(w);
            auto *import = Child<QPushButton>(w, "btnImport");
            // The test clicks Import only if it is enabled and otherwise clicks Cancel, so a
            // window that refuses the file still closes.
            if (accept && import->isEnabled())
                QTest::mouseClick(import, Qt::LeftButton);
            else
                QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
        });
        Form1->ImportItems1->trigger();
    }
};

TEST_F(ItemTransferTest, ExportIsReadByPythonsCsvModule) {
    Start();
    AddFixture();
    const QString all = folder + "all.csv", north = folder + "north.csv";
    ExportThroughMenu(0, all);
    // The message gives the path with the platform's native separators.
    EXPECT_EQ(dialogs->Messages().last(), "3 item(s) written to " + QDir::toNativeSeparators(all));
    const QList<QStringList> rows = PythonRows(all);
    ASSERT_EQ(rows.size(), 4);
    // The first row read back is the header, exactly as ItemCsvHeader gives it.
    EXPECT_EQ(rows[0], ItemCsvHeader());
    EXPECT_EQ(rows[1], QStringList({"Corner Shop", "Dairy", "Milk", "3", "0", "4", "2.5", "line one"}));
    EXPECT_EQ(rows[2], QStringList({"Corner Shop", "Hot food", "Fish, \"Chips\" & more", "0", "2", "1", "4.75", ""}));
    EXPECT_EQ(rows[3], QStringList({"North Side", "Drinks", "Café crème", "", "", "", "", ""}));
    ExportThroughMenu(2, north);
    // The North Side export holds the header plus its one item.
    EXPECT_EQ(PythonRows(north).size(), 2);
    EXPECT_EQ(PythonRows(north)[1][2], "Café crème");
}

TEST_F(ItemTransferTest, ExportThenImportGivesTheSameRows) {
    Start();
    AddFixture();
    const QString path = folder + "items.csv";
    // ExportItems is called directly. A store of -1 exports every store, and the call returns the
    // number of items written.
    ASSERT_EQ(ExportItems(path, -1), 3);
    const QString before = ItemRows();
    // Into the same database: nothing to add or change.
    const TItemImportPlan same = PlanItemImportFile(path);
    EXPECT_TRUE(same.Problems.isEmpty());
    // Importing the export into the same database finds all three rows unchanged, and with nothing
    // to add or change CanImport is false.
    EXPECT_EQ(same.Unchanged, 3);
    EXPECT_FALSE(same.CanImport());
    // Into an emptied one: the same rows come back, department numbers included.
    Exec("delete from item");
    ImportThroughMenu(path, true);
    EXPECT_EQ(dialogs->Messages().last(), "3 item(s) added, 0 changed.");
    EXPECT_EQ(ItemRows(), before);
    // Department ids are restored from the department names, as their list indices 0, 1 and 2.
    EXPECT_EQ(Rows("select Department_id from item order by ID"), QStringList({"0", "1", "2"}));
    EXPECT_EQ(Value("select Count_Total from item where item_name = 'Milk'"), "3");
    // The imported rows get their derived values, such as Count_Total and a five-character
    // Date_Julian.
    EXPECT_EQ(Value("select Date_Julian from item where item_name = 'Milk'").size(), 5);
}

TEST_F(ItemTransferTest, ImportWindowShowsAddsChangesAndUnreadableLines) {
    Start();
    AddFixture();
    const QString path = folder + "in.csv";
    Put(path, "Store;Department;Name;Units in Store;Units to Buy;Always Stock;Price;Note\n"
              "Corner Shop;Dairy;Milk;5;0;4;2,75;line one\n"
              "Corner Shop;Dairy;Eggs;12;0;6;0,2;\n"
              "Corner Shop;Dairy;Cream;x;0;1;1;\n");
    QStringList shownRows;
    bool importEnabled = true;
    ImportThroughMenu(path, true, [&](QWidget *w) {
        auto *tree = Child<QTreeWidget>(w, "Preview");
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < tree->columnCount(); ++c)
                cells << tree->topLevelItem(i)->text(c);
            shownRows << cells.join('|');
        }
        importEnabled = Child<QPushButton>(w, "btnImport")->isEnabled();
        EXPECT_TRUE(Child<QLabel>(w, "Summary")->text().contains("1 to add, 1 to change, 0 unchanged"));
    });
    EXPECT_EQ(shownRows, QStringList({"4|Cannot read||||Units in Store is not a number: \"x\"",
                                      "3|Add|Corner Shop|Dairy|Eggs|",
                                      "2|Change|Corner Shop|Dairy|Milk|Units in Store 3 \u2192 5; Price 2.5 \u2192 2.75"}));
    // All lines or none: with a line it cannot read, nothing can be imported.
    EXPECT_FALSE(importEnabled);
    // The Milk row is untouched, because the window's Import button was disabled.
    EXPECT_EQ(Value("select Count_InStore from item where item_name = 'Milk'"), "3");
    EXPECT_EQ(Value("select count(*) from item"), "3");

    // Mended, it goes in: one change, one new item.
    Put(path, "Store;Department;Name;Units in Store;Units to Buy;Always Stock;Price;Note\n"
              "Corner Shop;Dairy;Milk;5;0;4;2,75;line one\n"
              "Corner Shop;Dairy;Eggs;12;0;6;0,2;\n");
    ImportThroughMenu(path, true);
    EXPECT_EQ(dialogs->Messages().last(), "1 item(s) added, 1 changed.");
    // The changed Milk row keeps its empty Department_id, while the added Eggs row is given 0.
    EXPECT_EQ(Rows("select item_name, Count_InStore, Price, Department_id from item where Store = '0' and "
                   "Department = 'Dairy' order by ID"),
              QStringList({"Milk|5|2.75|", "Eggs|12|0.2|0"}));
}

TEST_F(ItemTransferTest, UnknownStoresAndDepartmentsAreOfferedAndRefusingStoresNothing) {
    Start();
    AddFixture();
    const QString path = folder + "new.csv";
    // This file uses commas and CRLF line endings. It names a store and a department that the
    // lists do not have.
    Put(path, "Store,Department,Name,Units in Store,Units to Buy,Always Stock,Price,Note\r\n"
              "Harbour,Frozen,Peas,2,0,1,1.1,\r\n"
              "Corner Shop,Frozen,Ice,1,0,0,3,\r\n");
    const QString before = ItemRows();
    // Answering No to the offer cancels the whole import.
    dialogs->confirmAnswers.push_back(TModalResult::mrNo);
    ImportThroughMenu(path, true);
    EXPECT_EQ(dialogs->Texts("confirm").last(),
              "The file names stores: Harbour; departments: Frozen, which the lists do not have. Add them to the "
              "lists and import?");
    EXPECT_EQ(dialogs->Messages().last(), "Nothing was imported.");
    EXPECT_EQ(ItemRows(), before);
    EXPECT_EQ(AppConfig->Stores, QStringList({"Corner Shop", "North Side"}));
    // The stores list is not written to stores.txt either.
    EXPECT_FALSE(Get(DBPath() + "stores.txt").contains("Harbour"));

    dialogs->confirmAnswers.push_back(TModalResult::mrYes);
    ImportThroughMenu(path, true);
    EXPECT_EQ(AppConfig->Stores, QStringList({"Corner Shop", "North Side", "Harbour"}));
    EXPECT_EQ(AppConfig->Departments, QStringList({"Dairy", "Hot food", "Drinks", "Frozen"}));
    EXPECT_TRUE(Get(DBPath() + "stores.txt").contains("Harbour"));
    // Harbour is added as store index 2 and Frozen as department 3. Both new rows use these
    // indices.
    EXPECT_EQ(Rows("select Store, Department_id, item_name from item where Department = 'Frozen' order by ID"),
              QStringList({"2|3|Peas", "0|3|Ice"}));
    // The store box and the department lists show the new names at once.
    EXPECT_EQ(Form1->Store->count(), 3);
}

TEST_F(ItemTransferTest, AnImportThatFailsStoresNothing) {
    Start();
    AddFixture();
    const QString path = folder + "change.csv";
    Put(path, "Store,Department,Name,Units in Store,Units to Buy,Always Stock,Price,Note\n"
              "Harbour,Dairy,Butter,1,0,0,2,\n"
              "Corner Shop,Dairy,Milk,9,0,4,2.5,line one\n"
              "Corner Shop,Hot food,\"Fish, \"\"Chips\"\" & more\",7,2,1,4.75,\n");
    // The plan is read before the other change, so its view of the fish row is out of date by the
    // time it is applied.
    const TItemImportPlan plan = PlanItemImportFile(path);
    ASSERT_TRUE(plan.CanImport());
    ASSERT_EQ(plan.Changes.size(), 2);
    // Another installation changes the fish after the file was read.
    {
        // The scope closes the second connection before the import is applied.
        SqliteConnection other(AppDirs->DBPath);
        other.Exec("update item set Count_InStore = 1 where item_name like 'Fish%'");
    }
    const QString before = ItemRows();
    try {
        ApplyItemImport(plan);
        FAIL() << "the import went ahead";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "The item \"Fish, \"Chips\" & more\" was changed by another user after the file was "
                               "read. Nothing was imported; import the file again.");
    }
    // Milk (changed before the fish in the same transaction), Butter and the new store: all gone.
    EXPECT_EQ(ItemRows(), before);
    EXPECT_EQ(AppConfig->Stores, QStringList({"Corner Shop", "North Side"}));
    EXPECT_FALSE(Get(DBPath() + "stores.txt").contains("Harbour"));

    // A plan with an unreadable line is refused as a whole.
    TItemImportPlan bad = plan;
    bad.Problems.append({4, "x"});
    EXPECT_THROW(ApplyItemImport(bad), Exception);
    EXPECT_EQ(ItemRows(), before);
}

} // namespace
