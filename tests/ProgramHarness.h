#pragma once
// Runs the real main window offscreen against a fresh temporary program folder: its start-up, its
// table owners' timers, and then gives tests the recorded message boxes and direct access to the tables.
#include "TestSupport.h"

#include "uAbout.h"
#include "uConfigIni.h"
#include "uDB.h"
#include "uDir.h"
#include "uItem.h"
#include "uItemReport.h"
#include "uMain.h"
#include "uStock.h"
#include "uUser.h"

#include "engine/Connection.h"
#include "engine/Session.h"
#include "engine/TQuery.h"
#include "PgTestServer.h"
#include "shell/Shell.h"

#include <QFile>
#include <QTextStream>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>

class ProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder; // the program folder, ending in '/'
    ScopedDialogs dialogs;
    QStringList opened; // documents handed to the shell
    // The server database the program uses (User_DB) instead of its DB folder; empty for the folder.
    QString serverDb;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = Slash(dir.path());
        SetProgramFolderForTests(folder);
        qputenv("XDG_CONFIG_HOME", (folder + "xdg").toUtf8());
        SetOpenDocumentHook([this](const QString &name) { opened << name; });
    }

    void TearDown() override {
        FreeProgram();
        SetClockForTests(nullptr);
        SetOpenDocumentHook(nullptr);
        SetProgramFolderForTests(QString());
    }

    // Settings and list files laid down before the first start.
    void WriteFile(const QString &relative, const QString &text) {
        const QString path = folder + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    void WriteLists(const QStringList &departments, const QStringList &stores) {
        WriteFile("DB/departments.txt", departments.join("\r\n") + (departments.isEmpty() ? "" : "\r\n"));
        WriteFile("DB/stores.txt", stores.join("\r\n") + (stores.isEmpty() ? "" : "\r\n"));
    }
    // Store ID and login requirement of application.ini.
    void WriteSettings(const QString &storeId, bool forceLogin = false) {
        WriteFile("Config/application.ini", QString("[Application]\r\nForceLogin=%1\r\n[Store]\r\nname=Corner Shop\r\nID=%2\r\n")
                                                .arg(forceLogin ? 1 : 0)
                                                .arg(storeId));
    }

    // The program entry's work: the hidden main window and the About box; then waits until the start
    // timer has run the start-up and the table owners' timers have fired.
    void Start() {
        if (!serverDb.isEmpty())
            PointAtServer();
        Form1 = new TForm1();
        frmAbout = new TfrmAbout(Form1);
        ASSERT_TRUE(QTest::qWaitFor([] { return Form1->StartedUp(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return User && Item && Stock && !User->Timer1->isActive() && !Item->Timer1->isActive() &&
                       !Stock->Timer1->isActive();
            },
            5000));
        QCoreApplication::processEvents();
    }

    // Sets User_DB in application.ini to the server database and hands it the list files laid down in
    // the DB folder, as an installation moved to the server has them.
    void PointAtServer() {
        const QString ini = folder + "Config/application.ini";
        QString text = QFile::exists(ini) ? QString::fromUtf8(Get(ini)) : QString();
        static const QRegularExpression old("User_DB=[^\r\n]*\r?\n");
        text.remove(old);
        if (text.contains("[Application]"))
            text.replace("[Application]\r\n", "[Application]\r\nUser_DB=" + serverDb + "\r\n");
        else
            text = "[Application]\r\nUser_DB=" + serverDb + "\r\n" + text;
        WriteFile("Config/application.ini", text);
        for (const char *list : {"stores.txt", "departments.txt"})
            if (QFile::exists(DBPath() + list)) {
                Session.WriteList(serverDb, list, Get(DBPath() + list));
                QFile::remove(DBPath() + list);
            }
    }

    // ---- direct table access (bypassing the window)
    QString DBPath() const { return folder + "DB/"; }
    void Exec(const QString &sql) {
        TQuery q;
        q.SetDatabaseName(AppDirs ? AppDirs->DBPath : DBPath());
        q.SetSQL(sql);
        q.ExecSQL();
    }
    // Every row of a select, each row's cells joined with '|'.
    QStringList Rows(const QString &sql) {
        TQuery q;
        q.SetDatabaseName(AppDirs ? AppDirs->DBPath : DBPath());
        q.SetSQL(sql);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cells;
            for (int i = 0; i < q.FieldCount(); ++i)
                cells << q.Fields(i).AsString();
            out << cells.join('|');
        }
        return out;
    }
    QString Value(const QString &sql) {
        QStringList r = Rows(sql);
        return r.isEmpty() ? QString() : r.first();
    }
    // Adds an item row straight into the table; returns its ID.
    int AddItemRow(const QString &store, const QString &department, const QString &name, const QString &countNew,
                   const QString &inStore = "0", const QString &keep = "0", const QString &price = "0") {
        Exec(QString("insert into item (Store, Department, item_name, Count_New, Count_InStore, count_default, Price) "
                     "values (%1, %2, %3, %4, %5, %6, %7)")
                 .arg(QuotedStr(store), QuotedStr(department), QuotedStr(name), countNew.isEmpty() ? "NULL" : countNew,
                      inStore.isEmpty() ? "NULL" : inStore, keep.isEmpty() ? "NULL" : keep, price));
        return Value("select max(ID) from item").toInt();
    }
    QStringList MemoLines() const;
};

// The program's database tests that hold on every back end run on a folder and on a server.
enum class ProgramBackend { Folder, Server };

class ProgramBothTest : public ProgramTest, public ::testing::WithParamInterface<ProgramBackend> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (GetParam() == ProgramBackend::Server) {
            PgTestServer &server = PgTestServer::Get();
            if (!server.Running())
                GTEST_FAIL() << "no test server: " << server.Error().toStdString();
            serverDb = server.NewDatabase();
        }
    }
    bool onServer() const { return GetParam() == ProgramBackend::Server; }
};

inline std::string ProgramBackendName(const ::testing::TestParamInfo<ProgramBackend> &info) {
    return info.param == ProgramBackend::Folder ? "Folder" : "Server";
}

#define INSTANTIATE_ON_BOTH_BACKENDS(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::Values(ProgramBackend::Folder, ProgramBackend::Server), \
                             ProgramBackendName)

inline QStringList ProgramTest::MemoLines() const {
    // The text's lines; the line end of the last line starts no line of its own.
    QString text = Form1->ShopList->toPlainText();
    if (text.endsWith('\n'))
        text.chop(1);
    return text.split('\n');
}
