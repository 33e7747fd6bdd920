// The users page over a user file of 10,000 accounts: the page showing its first screen (created,
// filled and painted), and the account library's record fetch for the rows of one screen, beside
// a plain SQLite select of the same rows from the same file in the same run.
#include "config/Directories.h"
#include "config/Files.h"
#include "libs/acct/UserFile.h"
#include "messaging/pages/UsersPage.h"
#include "platform/PlatformConfig.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>
#include <cstring>
#include <sqlite3.h>
#include <string>

namespace tarv {
namespace {

constexpr int kAccounts = 10000;
constexpr int kScreenRows = 25;
constexpr int kLastScreenFirstRow = kAccounts - kScreenRows;

// A site holding the user file, made once for the program and removed at its end.
class BenchSite {
  public:
    BenchSite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "acct_bench";
        static char* argv[] = {name, nullptr};
        application_ = new QApplication(argc, argv);
        char pattern[] = "/tmp/tarv-acct-bench-XXXXXX";
        root_ = std::string(::mkdtemp(pattern)) + "/";
        SetPlatformConfig(PlatformConfigForRoot(root_));
        std::string data = GetPlatformConfig().programDataDir;
        SetIniPaths(data + "SMSGW.INI", data + "MMSC.INI");
        UserFileHandle file = nullptr;
        SMSOpenUserFile(&file, kUserFileReadWrite);
        for (int i = 0; i < kAccounts; ++i) {
            UserRecord record{};
            SetRecordText(record, kUserNameOffset, kUserNameSlot,
                          "user" + std::to_string(100000 + i * 7919 % kAccounts));
            SetRecordText(record, kFullNameOffset, kFullNameSlot, "Person number " + std::to_string(i));
            SMSAddUser(file, &record);
        }
        SMSCloseUserFile(file);
    }
    ~BenchSite() { DeleteTree(root_); }

  private:
    QApplication* application_ = nullptr;
    std::string root_;
};

BenchSite& Site() {
    static BenchSite site;
    return site;
}

void BM_UsersPageFirstScreen(benchmark::State& state) {
    Site();
    for (auto _ : state) {
        UsersPage page;
        page.resize(480, 400);
        page.OnInitDialog();
        QPixmap shown = page.grab(); // paints the list, which asks for its visible rows
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_UsersPageFirstScreen)->Unit(benchmark::kMillisecond);

// Each iteration shows two screens a hundred rows apart, from the given row on, so that neither
// is still held from the iteration before: what the library reads when the list scrolls to a
// screen it has not shown.
constexpr long kScreenDistance = 100;

// The rows fetched one by one, as the list asks for them, from a handle the page holds.
void BM_LibraryFetchScreen(benchmark::State& state) {
    Site();
    UserFileHandle file = nullptr;
    SMSOpenUserFile(&file, kUserFileReadWrite);
    UserRecord record{};
    for (auto _ : state) {
        for (long first : {state.range(0), state.range(0) - kScreenDistance})
            for (long row = first; row < first + kScreenRows; ++row)
                SMSGetUserRecord(file, row < 0 ? row + kScreenDistance * 2 : row, &record);
        benchmark::DoNotOptimize(record);
    }
    SMSCloseUserFile(file);
    state.SetItemsProcessed(state.iterations() * kScreenRows * 2);
}
BENCHMARK(BM_LibraryFetchScreen)->Arg(0)->Arg(kLastScreenFirstRow)->Unit(benchmark::kMicrosecond);

// The same rows with one plain select per screen in name order, prepared once.
void BM_PlainSqliteSelectScreen(benchmark::State& state) {
    Site();
    sqlite3* db = nullptr;
    sqlite3_open_v2(UserFilePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT record FROM users ORDER BY name LIMIT ? OFFSET ?", -1, &select, nullptr);
    UserRecord record{};
    for (auto _ : state) {
        for (long first : {state.range(0), state.range(0) - kScreenDistance}) {
            sqlite3_bind_int(select, 1, kScreenRows);
            sqlite3_bind_int64(select, 2, first < 0 ? first + kScreenDistance * 2 : first);
            while (sqlite3_step(select) == SQLITE_ROW)
                std::memcpy(record.bytes, sqlite3_column_blob(select, 0), kUserRecordSize);
            sqlite3_reset(select);
        }
        benchmark::DoNotOptimize(record);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kScreenRows * 2);
}
BENCHMARK(BM_PlainSqliteSelectScreen)->Arg(0)->Arg(kLastScreenFirstRow)->Unit(benchmark::kMicrosecond);

// Opening a handle and counting the accounts, which reads the name order once.
void BM_OpenAndCount(benchmark::State& state) {
    Site();
    for (auto _ : state) {
        UserFileHandle file = nullptr;
        SMSOpenUserFile(&file, kUserFileRead);
        benchmark::DoNotOptimize(SMSGetRecordCount(file));
        SMSCloseUserFile(file);
    }
}
BENCHMARK(BM_OpenAndCount)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarv
