// The item list through CSV: 50,000 items in four stores and twelve departments. Export (the items read
// and the file written) and import (the file read and compared with the table, then stored in one
// transaction) into an empty item table; then the same file planned once more against the full table,
// where it changes nothing. Target: under 2 s each way. The best of three runs counts; the last line
// holds the figures.
#include "ProgramBench.h"

#include "uItemTransfer.h"
#include "web/TWebBrowser.h"

#include <QApplication>
#include <cstdio>

using namespace bench;

namespace {
constexpr int kItems = 50000;
}

int main(int argc, char *argv[]) {
    TWebBrowser::PrepareEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larderly"));
    ProgramBench program;
    QStringList departments;
    for (int d = 0; d < 12; ++d)
        departments << QStringLiteral("Department %1").arg(d);
    program.LayDown(departments, {"Corner Shop", "North Side", "Market; Stall", "Harbour \"Quay\""}, "0");
    program.CreateItems(kItems, [](int i) {
        ItemRow r;
        r.store = QByteArray::number(i % 4);
        r.departmentId = QByteArray::number(i % 12);
        r.department = QByteArray("Department ") + QByteArray::number(i % 12);
        r.name = QByteArray("Item, \"") + QByteArray::number(i).rightJustified(6, '0') + "\"";
        r.countNew = i % 3;
        r.inStore = i % 10;
        r.keep = 5;
        r.price = 0.25 * (i % 97);
        return r;
    });
    program.Start();
    const QString file = program.folder + QStringLiteral("items.csv");
    const QString before = [] {
        TQuery q;
        q.SetDatabaseName(AppDirs->DBPath);
        q.SQLAdd(QStringLiteral("select count(*), sum(Count_InStore), sum(Price) from item"));
        q.Open();
        return q.Fields(0).AsString() + '|' + q.Fields(1).AsString() + '|' + q.Fields(2).AsString();
    }();

    std::vector<double> exports, imports, plans;
    for (int run = 0; run < 3; ++run) {
        int written = 0;
        exports.push_back(Timed([&] { written = ExportItems(file, -1); }));
        if (written != kItems) {
            std::fprintf(stderr, "exported %d items\n", written);
            return 1;
        }
        {
            TQuery clear;
            clear.SetDatabaseName(AppDirs->DBPath);
            clear.SQLAdd(QStringLiteral("delete from item"));
            clear.ExecSQL();
        }
        TItemImportPlan plan;
        imports.push_back(Timed([&] {
            plan = PlanItemImportFile(file);
            ApplyItemImport(plan);
        }));
        if (!plan.Problems.isEmpty() || plan.Adds.size() != kItems) {
            std::fprintf(stderr, "import: %d problems, %d adds\n", int(plan.Problems.size()), int(plan.Adds.size()));
            return 1;
        }
        plans.push_back(Timed([&] { plan = PlanItemImportFile(file); }));
        if (plan.Unchanged != kItems) {
            std::fprintf(stderr, "the file read back changes %d items\n", kItems - plan.Unchanged);
            return 1;
        }
    }
    const QString after = [] {
        TQuery q;
        q.SetDatabaseName(AppDirs->DBPath);
        q.SQLAdd(QStringLiteral("select count(*), sum(Count_InStore), sum(Price) from item"));
        q.Open();
        return q.Fields(0).AsString() + '|' + q.Fields(1).AsString() + '|' + q.Fields(2).AsString();
    }();
    if (after != before) {
        std::fprintf(stderr, "the table differs after export and import: %s against %s\n", qPrintable(after),
                     qPrintable(before));
        return 1;
    }
    const double e = Best(exports), i = Best(imports), p = Best(plans);
    std::printf("CSV, %d items: export %.1f ms, import into an empty table %.1f ms, reading it again against the "
                "full table (nothing to change) %.1f ms\n",
                kItems, e, i, p);
    std::printf("export_s=%.2f import_s=%.2f replan_s=%.2f target_s=2.00\n", e / 1000.0, i / 1000.0, p / 1000.0);
    return 0;
}
