#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>

#ifdef TERALUNE_TEST_SQLITE
#include <sqlite3.h>
#endif

#include <gtest/gtest.h>

#include "build.h"
#include "readers.h"
#include "records.h"
#include "json_check.h"
#include "machine.h"
#include "page_reader.h"
#include "teralune.h"
#include "packages.h"

namespace {

// The count over the text cut into chunks of the given size.
long long dpkg(const std::string& text, size_t chunk = 1 << 20) {
    tl_text_counter c;
    tl_package_counter_start(&c);
    for (size_t at = 0; at < text.size(); at += chunk)
        tl_count_text(&c, text.data() + at, std::min(chunk, text.size() - at));
    return c.count;
}

TEST(Packages, DpkgStanzas) {
    EXPECT_EQ(dpkg("Package: a\nStatus: install ok installed\n\nPackage: b\n\nPackage: c\nStatus: deinstall\n"), 3);
    EXPECT_EQ(dpkg("Package:\ta\nPackage:\nPackage:  b\n package: c\n"), 1);
    EXPECT_EQ(dpkg(""), 0);
    // A description longer than a buffer holds: its later pieces are not lines.
    std::string desc = "Package: a\nDescription: " + std::string(498, 'x') + "Package: fake\n";
    EXPECT_EQ(dpkg(desc), 1);
    EXPECT_EQ(dpkg("Package: a\nDescription: " + std::string(5000, 'y') + "\nPackage: b"), 2);
    // Labels split between chunks of every size count once.
    std::string status;
    for (int i = 0; i < 50; i++)
        status += "Package: p" + std::to_string(i) + "\nStatus: install ok installed\n Package: no\n\n";
    for (size_t chunk : {1, 2, 3, 7, 9, 10, 11, 64, 4096})
        EXPECT_EQ(dpkg(status, chunk), 50) << chunk;
    EXPECT_EQ(dpkg("Package: ", 1), 1);
    EXPECT_EQ(dpkg("Package:", 1), 0);
}

// The vector tests count what the simple walk counts, wherever the labels
// and the near misses fall against their 16- and 64-byte steps.
TEST(Packages, VectorCountsAgree) {
    std::string text;
    const char* pieces[] = {"\nPackage: a", "\nPackage:b", "\nPackag: c", "\nP", "\nPackage:  d", "x", "\n\n",
                            "\nPackage: ", "Package: e"};
    std::mt19937 random(7);
    for (int i = 0; i < 4000; i++)
        text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    for (size_t start = 0; start < 80; start += 7) {
        std::string part = text.substr(start);
        long long simple = 0;
        for (size_t at = 0; (at = part.find("\nPackage: ", at)) != std::string::npos; at++)
            simple++;
        EXPECT_EQ(tl_count_labels_sse2(part.data(), part.size()), simple) << start;
#if defined(__x86_64__) || defined(__i386__)
        if (tl_has_avx2())
            EXPECT_EQ(tl_count_labels_avx2(part.data(), part.size()), simple) << start;
#endif
    }
}

// apk's "P:" lines, opkg's "Package:" lines and xbps's keys, counted over
// the text in pieces of every size, as a plain search of the whole text
// (with a line feed before it) counts them.
TEST(Packages, TextCountsAcrossPieces) {
    const char* parts[] = {"P:a\n", "P:", "\nP", ":", "Package:x\n", "<key>pkgver</key>", "<key>pkg", "ver</key>",
                           "x\n", "\n", "\nPackage:"};
    std::mt19937 random(3);
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += parts[random() % (sizeof parts / sizeof parts[0])];
    for (const std::string needle : {"\nP:", "\nPackage:", "<key>pkgver</key>"}) {
        long long plain = 0;
        std::string whole = "\n" + text;
        for (size_t at = 0; (at = whole.find(needle, at)) != std::string::npos; at++)
            plain++;
        ASSERT_GT(plain, 100) << needle;
        for (size_t chunk : {1, 2, 3, 5, 16, 17, 18, 4096, 1 << 20}) {
            tl_text_counter c;
            tl_text_counter_start(&c, needle.c_str());
            for (size_t at = 0; at < text.size(); at += chunk)
                tl_count_text(&c, text.data() + at, std::min(chunk, text.size() - at));
            EXPECT_EQ(c.count, plain) << needle << " in pieces of " << chunk;
        }
    }
}

// ---- rpm's SQLite database -------------------------------------------------

long long rows_of(const std::string& file, const char* table = "Packages", const std::string* log = nullptr) {
    tl_page_reader reader = page_reader_of(file);
    tl_page_reader wal = page_reader_of(log ? *log : file);
    return tl_sqlite_count_rows(&reader, log ? &wal : nullptr, table);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A database laid out as rpm's: a Packages table of header blobs (some large
// enough to overflow their page), index tables beside it, rows deleted in
// between so that the count is not the last row id. The file's bytes, its
// row count and the root page of Packages.
struct RpmDatabase {
    std::string bytes;
    long long rows = 0;
    long long root = 0;
};

#ifdef TERALUNE_TEST_SQLITE
RpmDatabase make_rpm_database(int packages, int page_size) {
    char path[] = "/tmp/teralune-rpmdb-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    unlink(path);
    sqlite3* db = nullptr;
    sqlite3_open(path, &db);
    std::string sql = "PRAGMA page_size=" + std::to_string(page_size) + ";"
                      "CREATE TABLE 'Packages' (hnum INTEGER PRIMARY KEY AUTOINCREMENT, blob BLOB NOT NULL);"
                      "CREATE TABLE 'Name' (key TEXT NOT NULL, hnum INTEGER NOT NULL, idx INTEGER NOT NULL,"
                      " FOREIGN KEY (hnum) REFERENCES 'Packages'(hnum));"
                      "CREATE TABLE 'Basenames' (key TEXT NOT NULL, hnum INTEGER NOT NULL, idx INTEGER NOT NULL);"
                      "BEGIN;";
    for (int i = 1; i <= packages; i++) {
        int blob = i % 50 == 0 ? 3 * page_size : 200 + i % 300;
        sql += "INSERT INTO Packages (blob) VALUES (zeroblob(" + std::to_string(blob) + "));";
        sql += "INSERT INTO Name VALUES ('package-" + std::to_string(i) + "'," + std::to_string(i) + ",0);";
        sql += "INSERT INTO Basenames VALUES ('/usr/bin/tool-" + std::to_string(i) + "'," + std::to_string(i) + ",0);";
    }
    sql += "COMMIT; DELETE FROM Packages WHERE hnum % 7 = 3;"
           "CREATE INDEX 'Name_key_idx' ON 'Name' (key ASC);";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    RpmDatabase out;
    auto single = [&](const char* query) {
        sqlite3_stmt* st = nullptr;
        long long v = -1;
        if (sqlite3_prepare_v2(db, query, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    };
    out.rows = single("SELECT count(*) FROM Packages");
    out.root = single("SELECT rootpage FROM sqlite_schema WHERE name = 'Packages'");
    sqlite3_close(db);
    std::ifstream in(path, std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(path);
    return out;
}
#endif

TEST(Packages, RpmDatabaseRows) {
#ifndef TERALUNE_TEST_SQLITE
    GTEST_SKIP() << "the SQLite library (libsqlite3-dev) is needed to build fixture databases";
#else
    for (int page_size : {512, 4096, 65536}) {
        RpmDatabase db = make_rpm_database(3000, page_size);
        ASSERT_GT(db.rows, 2000) << page_size;
        EXPECT_EQ(rows_of(db.bytes), db.rows) << page_size;
        EXPECT_EQ(rows_of(db.bytes, "Basenames"), 3000) << page_size;
        EXPECT_EQ(rows_of(db.bytes, "NoSuchTable"), -1) << page_size;
    }
    RpmDatabase db = make_rpm_database(3000, 1024);
    const size_t page = 1024;
    auto patched = [&](size_t offset, std::initializer_list<unsigned char> bytes) {
        std::string copy = db.bytes;
        for (unsigned char b : bytes)
            copy[offset++] = static_cast<char>(b);
        return copy;
    };
    const size_t root = static_cast<size_t>(db.root - 1) * page;
    const unsigned char r0 = static_cast<unsigned char>(db.root >> 24), r1 = static_cast<unsigned char>(db.root >> 16),
                        r2 = static_cast<unsigned char>(db.root >> 8), r3 = static_cast<unsigned char>(db.root);
    ASSERT_EQ(static_cast<unsigned char>(db.bytes[root]), 0x05) << "the root of a large table is an interior page";
    const struct {
        const char* what;
        std::string file;
    } broken[] = {
        {"no magic", patched(0, {'X'})},
        {"page size not a power of two", patched(16, {0x03, 0x00})},
        {"too much reserved space", patched(20, {0xFF})},
        {"a child beyond the file", patched(root + 8, {0x7F, 0xFF, 0xFF, 0xFF})},
        {"a loop back to the root", patched(root + 8, {r0, r1, r2, r3})},
        {"more cells than the page holds", patched(root + 3, {0xFF, 0xFF})},
        {"a page of another kind", patched(root, {0x0A})},
        {"the header only", db.bytes.substr(0, 100)},
        {"two pages", db.bytes.substr(0, 2 * page)},
        {"nothing", ""},
    };
    for (const auto& b : broken)
        EXPECT_EQ(rows_of(b.file), -1) << b.what;
    // Cut anywhere, the file gives its count or none: never another number.
    for (size_t cut = 0; cut < db.bytes.size(); cut += 7 * page + 13) {
        long long rows = rows_of(db.bytes.substr(0, cut));
        EXPECT_TRUE(rows == -1 || rows == db.rows) << cut << ": " << rows;
    }
#endif
}

#ifdef TERALUNE_TEST_SQLITE
// A scratch directory for one database, removed with its files.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char dir[] = "/tmp/teralune-wal-XXXXXX";
        path = mkdtemp(dir);
    }
    ~ScratchDir() { EXPECT_EQ(system(("rm -rf " + path).c_str()), 0); }
};

long long single_value(sqlite3* db, const std::string& query) {
    sqlite3_stmt* st = nullptr;
    long long v = -1;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
}

std::string insert_rows(int from, int to) {
    std::string sql = "BEGIN;";
    for (int i = from; i < to; i++)
        sql += "INSERT INTO Packages VALUES (" + std::to_string(i) + ", zeroblob(" + std::to_string(150 + i % 400) + "));";
    return sql + "COMMIT;";
}

// A database in write-ahead-log mode as rpm keeps one: the checkpointed
// state, then more transactions that stay in the log while the writer holds
// the database open. The main file and the log are copied while it is open,
// with SQLite's own count of the table.
struct WalDatabase {
    std::string main, log;
    long long rows = -1;
};

WalDatabase make_wal_database(const std::string& checkpointed, const std::string& logged) {
    ScratchDir dir;
    std::string path = dir.path + "/rpmdb.sqlite";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec(db, "PRAGMA page_size=1024; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + checkpointed);
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE);" + logged);
    WalDatabase out;
    out.main = file_bytes(path);
    out.log = file_bytes(path + "-wal");
    out.rows = single_value(db, "SELECT count(*) FROM Packages");
    sqlite3_close(db);
    return out;
}

// SQLite's own count of the table of a main file and a log, opened from a
// copy (it rebuilds its log index from the log, as after a crash).
long long sqlite_rows(const std::string& main, const std::string& log) {
    ScratchDir dir;
    std::string path = dir.path + "/copy.sqlite";
    std::ofstream(path, std::ios::binary) << main;
    std::ofstream(path + "-wal", std::ios::binary) << log;
    sqlite3* db = nullptr;
    long long rows = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK)
        rows = single_value(db, "SELECT count(*) FROM Packages");
    sqlite3_close(db);
    return rows;
}
#endif

TEST(Packages, RpmDatabaseInWriteAheadLogMode) {
#ifndef TERALUNE_TEST_SQLITE
    GTEST_SKIP() << "the SQLite library (libsqlite3-dev) is needed to build fixture databases";
#else
    const std::string table = "CREATE TABLE Packages (hnum INTEGER PRIMARY KEY, blob BLOB NOT NULL);";
    const struct {
        const char* what;
        std::string checkpointed, logged;
        long long main_alone; // what the main file alone holds
    } cases[] = {
        {"rows added in the log", table + insert_rows(0, 500), insert_rows(500, 800), 500},
        {"rows deleted in the log", table + insert_rows(0, 500), "DELETE FROM Packages WHERE hnum >= 100;", 500},
        {"a table created in the log", "CREATE TABLE Name (key TEXT);", table + insert_rows(0, 50), -1},
        {"several commits in the log", table + insert_rows(0, 100),
         insert_rows(100, 300) + "DELETE FROM Packages WHERE hnum % 3 = 0;" + insert_rows(300, 420), 100},
        {"nothing in the log", table + insert_rows(0, 250), "", 250},
    };
    for (const auto& c : cases) {
        WalDatabase db = make_wal_database(c.checkpointed, c.logged);
        ASSERT_GT(db.rows, 0) << c.what;
        EXPECT_EQ(rows_of(db.main, "Packages", &db.log), db.rows) << c.what;
        EXPECT_EQ(rows_of(db.main), c.main_alone) << c.what << ": the main file alone";
    }

    WalDatabase db = make_wal_database(table + insert_rows(0, 100),
                                       insert_rows(100, 300) + insert_rows(300, 310) + insert_rows(310, 500));
    ASSERT_EQ(db.rows, 500);
    ASSERT_GT(db.log.size(), 32u);
    // A log cut anywhere, or with a byte changed in a frame: the count of
    // the last commit before the damage, as SQLite itself reads it.
    for (size_t cut = 0; cut <= db.log.size(); cut += db.log.size() / 37 + 1) {
        std::string log = db.log.substr(0, cut);
        EXPECT_EQ(rows_of(db.main, "Packages", &log), sqlite_rows(db.main, log)) << "cut at " << cut;
    }
    for (size_t at = 40; at < db.log.size(); at += db.log.size() / 11) {
        std::string log = db.log;
        log[at] = static_cast<char>(log[at] ^ 0x5A);
        EXPECT_EQ(rows_of(db.main, "Packages", &log), sqlite_rows(db.main, log)) << "byte " << at;
    }
    // What a count read of the log holds as long as no commit follows it:
    // a log read up to a cut holds in the whole log only when no later
    // commit changed the count; a new header or an emptied log never holds.
    for (size_t cut = 32; cut <= db.log.size(); cut += db.log.size() / 23 + 1) {
        std::string log = db.log.substr(0, cut);
        tl_page_reader file = page_reader_of(db.main), part = page_reader_of(log), whole = page_reader_of(db.log);
        tl_wal_mark mark;
        long long rows = tl_sqlite_count_rows(&file, &part, "Packages", &mark);
        EXPECT_EQ(tl_sqlite_wal_holds(&part, &mark), true) << "cut at " << cut;
        EXPECT_EQ(tl_sqlite_wal_holds(&whole, &mark), rows == db.rows) << "cut at " << cut << ": " << rows;
    }
    {
        tl_page_reader file = page_reader_of(db.main), whole = page_reader_of(db.log);
        tl_wal_mark mark;
        ASSERT_EQ(tl_sqlite_count_rows(&file, &whole, "Packages", &mark), 500);
        EXPECT_TRUE(tl_sqlite_wal_holds(&whole, &mark));
        std::string restarted = db.log, emptied;
        restarted[16] = static_cast<char>(restarted[16] + 1); // the first salt, as a restart changes it
        tl_page_reader changed[] = {page_reader_of(restarted), page_reader_of(emptied)};
        for (const tl_page_reader& log : changed)
            EXPECT_FALSE(tl_sqlite_wal_holds(&log, &mark)) << log.size;
    }
    // A checkpoint copied half the log into the main file when the copy was
    // taken: the log still gives every page it holds.
    const size_t page = 1024, frame = 24 + page;
    std::string torn = db.main;
    for (size_t at = 32; at + frame <= db.log.size() / 2; at += frame) {
        uint32_t n = static_cast<unsigned char>(db.log[at]) << 24 | static_cast<unsigned char>(db.log[at + 1]) << 16 |
                     static_cast<unsigned char>(db.log[at + 2]) << 8 | static_cast<unsigned char>(db.log[at + 3]);
        if (torn.size() < n * page)
            torn.resize(n * page);
        torn.replace((n - 1) * page, page, db.log, at + 24, page);
    }
    EXPECT_EQ(rows_of(torn, "Packages", &db.log), 500);
#endif
}

TEST(Packages, RpmTableNamesAndRoots) {
#ifndef TERALUNE_TEST_SQLITE
    GTEST_SKIP() << "the SQLite library (libsqlite3-dev) is needed to build fixture databases";
#else
    const struct {
        const char* what;
        const char* sql;
        long long rows;
    } cases[] = {
        {"a table named in lower case", "CREATE TABLE packages (hnum INTEGER PRIMARY KEY);"
                                        "INSERT INTO packages VALUES (1), (2), (3);", 3},
        {"a table named in upper case", "CREATE TABLE PACKAGES (hnum INTEGER PRIMARY KEY);"
                                        "INSERT INTO PACKAGES VALUES (1), (2);", 2},
        {"a root on the schema's page", "CREATE TABLE Packages (hnum INTEGER PRIMARY KEY);"
                                        "INSERT INTO Packages VALUES (1);"
                                        "PRAGMA writable_schema=ON;"
                                        "UPDATE sqlite_schema SET rootpage = 1 WHERE name = 'Packages';", -1},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::string path = dir.path + "/db.sqlite";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        exec(db, c.sql);
        sqlite3_close(db);
        EXPECT_EQ(rows_of(file_bytes(path)), c.rows) << c.what;
    }
#endif
}

// ---- the probe on fixture machines ------------------------------------------

// A machine of its own root where every package manager's place is empty:
// the managers a case adds are the only ones found.
Machine packages_machine() {
    Machine m;
    m.writable_root = true;
    m.covers = {"/var/lib"};
    m.absent = {"/lib/apk", "/var/db", "/usr/lib/opkg", "/snap", "/home/linuxbrew", "/home/user"};
    m.env["HOME"] = "/home/user";
    return m;
}

struct PackagesCase {
    const char* what;
    const char* dpkg_status;     // null: absent
    int rpm_rows;                // rows of rpmdb.sqlite; -1: no rpm directory; -2: an old database only
    int pacman, flatpak;         // packages; -1: no directory
    const char* doc;
};

TEST(Packages, ManagersInTheirOrder) {
#ifdef TERALUNE_TEST_SQLITE
    RpmDatabase rpm = make_rpm_database(40, 4096);
    const std::string rpm_count = std::to_string(rpm.rows);
#else
    GTEST_SKIP() << "the SQLite library (libsqlite3-dev) is needed to build fixture databases";
    RpmDatabase rpm;
    const std::string rpm_count;
#endif
    const std::string rpm_alone = "{\"packages\":{\"managers\":\"rpm: " + rpm_count + "\",\"total\":" + rpm_count + "}}";
    const PackagesCase cases[] = {
        {"dpkg alone", "Package: a\n\nPackage: b\n\nPackage: c\n", -1, -1, -1,
         "{\"packages\":{\"managers\":\"dpkg: 3\",\"total\":3}}"},
        {"rpm alone", nullptr, 40, -1, -1, rpm_alone.c_str()},
        {"rpm with an old database only", nullptr, -2, -1, -1, "{\"packages\":{\"managers\":\"unknown\",\"total\":0}}"},
        {"dpkg and flatpak", "Package: 1\nPackage: 2\nPackage: 3\nPackage: 4\nPackage: 5\nPackage: 6\n"
                             "Package: 7\nPackage: 8\nPackage: 9\nPackage: 10\n",
         -1, -1, 2, "{\"packages\":{\"managers\":\"dpkg: 10, flatpak: 2\",\"total\":12}}"},
        {"dpkg, pacman and flatpak; empty ones count 0", "", -1, 4, 0,
         "{\"packages\":{\"managers\":\"dpkg: 0, pacman: 4, flatpak: 0\",\"total\":4}}"},
        {"pacman alone", nullptr, -1, 1, -1, "{\"packages\":{\"managers\":\"pacman: 1\",\"total\":1}}"},
        {"none", nullptr, -1, -1, -1, "{\"packages\":{\"managers\":\"unknown\",\"total\":0}}"},
    };
    for (const auto& c : cases) {
        Machine m = packages_machine();
        if (c.dpkg_status)
            m.files["/var/lib/dpkg/status"] = c.dpkg_status;
        if (c.rpm_rows != -1) {
            m.dirs.push_back("/var/lib/rpm");
            if (c.rpm_rows == -2)
                m.files["/var/lib/rpm/Packages"] = std::string(8192, '\0');
            else
                m.files["/var/lib/rpm/rpmdb.sqlite"] = rpm.bytes;
            m.files["/var/lib/rpm/.rpm.lock"] = "";
        }
        if (c.pacman >= 0) {
            // One directory per package, beside the database's version file.
            m.dirs.push_back("/var/lib/pacman/local");
            m.files["/var/lib/pacman/local/ALPM_DB_VERSION"] = "9\n";
            for (int i = 0; i < c.pacman; i++)
                m.files["/var/lib/pacman/local/pkg-" + std::to_string(i) + "-1.0-1/desc"] = "%NAME%\n";
        }
        if (c.flatpak >= 0) {
            // Applications are the entries of the installation's app directory;
            // its exported files are elsewhere.
            m.dirs.push_back("/var/lib/flatpak/app");
            m.dirs.push_back("/var/lib/flatpak/exports/share/applications");
            for (int i = 0; i < c.flatpak; i++)
                m.dirs.push_back("/var/lib/flatpak/app/org.example.App" + std::to_string(i) + "/current");
        }
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_packages()); });
        EXPECT_EQ(out, c.doc) << c.what;
    }
}

// The probe reads the log beside the database, gives no count while a hot
// journal says the main file may hold half a transaction, and bounds its
// memory by the database's own size: a 2 TiB sparse file whose header
// states its pages is counted under a tight address-space limit.
TEST(Packages, RpmProbeOnFixtureMachines) {
#ifndef TERALUNE_TEST_SQLITE
    GTEST_SKIP() << "the SQLite library (libsqlite3-dev) is needed to build fixture databases";
#else
    if (IS_SANITIZED || RUNNING_ON_VALGRIND)
        GTEST_SKIP() << "not in this build: its allocator ignores or reserves beyond the address-space limit";
    const std::string table = "CREATE TABLE Packages (hnum INTEGER PRIMARY KEY, blob BLOB NOT NULL);";
    WalDatabase wal = make_wal_database(table + insert_rows(0, 500), insert_rows(500, 800));
    ASSERT_EQ(wal.rows, 800);
    RpmDatabase plain = make_rpm_database(40, 4096);
    std::string no_version = plain.bytes;
    no_version[95] = static_cast<char>(no_version[95] ^ 1); // the header's size is then not its own
    const std::string rpm = "{\"packages\":{\"managers\":\"rpm: ";
    const std::string none = "{\"packages\":{\"managers\":\"unknown\",\"total\":0}}";
    const long long sparse = 2LL << 40;
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        long long size; // the database grown to this many bytes, sparse
        std::string doc;
    } cases[] = {
        {"a database with its log", {{"rpmdb.sqlite", wal.main}, {"rpmdb.sqlite-wal", wal.log}}, 0,
         rpm + "800\",\"total\":800}}"},
        {"a hot journal", {{"rpmdb.sqlite", plain.bytes}, {"rpmdb.sqlite-journal", std::string("\xd9\xd5\x05\xf9 junk", 9)}},
         0, none},
        {"a journal a commit zeroed", {{"rpmdb.sqlite", plain.bytes}, {"rpmdb.sqlite-journal", std::string(512, '\0')}},
         0, rpm + std::to_string(plain.rows) + "\",\"total\":" + std::to_string(plain.rows) + "}}"},
        {"a 2 TiB sparse database", {{"rpmdb.sqlite", plain.bytes}}, sparse,
         rpm + std::to_string(plain.rows) + "\",\"total\":" + std::to_string(plain.rows) + "}}"},
        {"a 2 TiB sparse database without its own size", {{"rpmdb.sqlite", no_version}}, sparse, none},
    };
    for (const auto& c : cases) {
        Machine m = packages_machine();
        for (const auto& [name, bytes] : c.files)
            m.files["/var/lib/rpm/" + name] = bytes;
        if (c.size)
            m.sizes["/var/lib/rpm/rpmdb.sqlite"] = c.size;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] {
            // 32 MiB above what the process holds: a bitmap sized from the
            // file's 2 TiB (64 MiB) cannot be had.
            long long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            struct rlimit limit;
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (32 << 20));
            setrlimit(RLIMIT_AS, &limit);
            return std::string(teralune_packages());
        });
        EXPECT_EQ(out, c.doc) << c.what;
    }
#endif
}

// Another process moves the database between two states (2000 and 2800
// rows) and checkpoints after every transaction, in each of SQLite's ways:
// copying the log into the file (its header then stays), restarting it,
// truncating it, and closing the connection, which removes the log. Every
// read gives one of the two counts or none, never a mixture of the two.
TEST(Packages, RpmCountDuringCheckpoints) {
#ifndef TERALUNE_TEST_SQLITE
    GTEST_SKIP() << "the SQLite library (libsqlite3-dev) is needed to build fixture databases";
#else
    Machine m = packages_machine();
    m.dirs.push_back("/var/lib/rpm");
    RUN_ON_MACHINE_OR_SKIP(out, m, [] {
        const char* path = "/var/lib/rpm/rpmdb.sqlite";
        auto open_database = [&] {
            sqlite3* db = nullptr;
            sqlite3_open(path, &db);
            exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
            return db;
        };
        sqlite3* db = nullptr;
        sqlite3_open(path, &db);
        exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL;"
                 "CREATE TABLE Packages (hnum INTEGER PRIMARY KEY, blob BLOB NOT NULL);" + insert_rows(0, 2000));
        sqlite3_close(db);
        pid_t reader = getpid();
        pid_t writer = fork();
        if (writer == 0) {
            // It ends with the reader, and by itself after a while.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != reader)
                _exit(0);
            const char* checkpoints[] = {"PASSIVE", "RESTART", "TRUNCATE", nullptr};
            const std::string insert = insert_rows(2000, 2800);
            db = open_database();
            for (unsigned i = 0; i < 20000; i++) {
                exec(db, i % 2 ? "DELETE FROM Packages WHERE hnum >= 2000;" : insert);
                const char* mode = checkpoints[i / 2 % 4];
                if (mode) {
                    exec(db, std::string("PRAGMA wal_checkpoint(") + mode + ");");
                } else {
                    sqlite3_close(db);
                    db = open_database();
                }
                usleep(3000);
            }
            _exit(0);
        }
        std::map<std::string, int> seen;
        struct timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (int i = 0; i < 3000; i++) {
            std::string doc = teralune_packages();
            size_t at = doc.find("rpm: ");
            seen[at == std::string::npos ? "none" : doc.substr(at + 5, doc.find('"', at) - at - 5)]++;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 > 2000)
                break;
        }
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        std::string text;
        for (const auto& [count, reads] : seen)
            text += count + "=" + std::to_string(reads) + " ";
        return text;
    });
    std::map<std::string, int> seen;
    std::istringstream in(out);
    for (std::string item; in >> item;)
        seen[item.substr(0, item.find('='))] = std::stoi(item.substr(item.find('=') + 1));
    EXPECT_GT(seen["2000"], 0) << out;
    EXPECT_GT(seen["2800"], 0) << out;
    for (const auto& [count, reads] : seen)
        EXPECT_TRUE(count == "2000" || count == "2800" || count == "none") << count << " in " << out;
#endif
}

// The managers after the first four, each from its own tree, in their order
// after the first four; a damaged tree of each gives no count or a count of
// what really is a package, and never blocks.
TEST(Packages, MoreManagersInTheirOrder) {
    Machine m = packages_machine();
    m.files["/var/lib/dpkg/status"] = "Package: a\n\nPackage: b\n";
    // apk: a stanza per package, its name on the "P:" line.
    m.files["/lib/apk/db/installed"] = "C:Q1abc=\nP:musl\nV:1.2.4-r2\np:so:libc.musl-x86_64.so.1=1\n\n"
                                       "C:Q1def=\nP:busybox\nV:1.36.1-r5\nD:so:libc.musl-x86_64.so.1\n\n";
    // xbps: the newest database file's package keys.
    m.files["/var/db/xbps/pkgdb-0.38.plist"] =
        "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>base-files</key>\n\t<dict>\n"
        "\t\t<key>pkgver</key>\n\t\t<string>base-files-0.143_1</string>\n\t</dict>\n\t<key>bash</key>\n"
        "\t<dict>\n\t\t<key>pkgver</key>\n\t\t<string>bash-5.2.21_1</string>\n\t</dict>\n\t<key>zstd</key>\n"
        "\t<dict>\n\t\t<key>pkgver</key>\n\t\t<string>zstd-1.5.5_1</string>\n\t</dict>\n</dict>\n</plist>\n";
    m.files["/var/db/xbps/pkgdb-0.21.plist"] = "<key>pkgver</key>\n";
    // Portage: CATEGORY/PACKAGE-VERSION directories.
    m.files["/var/db/pkg/sys-libs/glibc-2.38-r10/CONTENTS"] = "";
    m.files["/var/db/pkg/app-shells/.keep"] = "";
    m.files["/var/db/pkg/README"] = "";
    // opkg: a stanza per package.
    m.files["/usr/lib/opkg/status"] = "Package: busybox\nVersion: 1.36.1-1\nStatus: install ok installed\n\n"
                                      "Package: libc\nVersion: 1.2.4-4\n";
    // snaps: a directory per snap, beside the launchers and the README;
    // Homebrew: a directory per formula; the user's flatpak applications.
    m.dirs = {"/snap/bin", "/snap/core22/1122", "/snap/firefox/4173", "/var/db/pkg/app-shells/bash-5.2_p26",
              "/var/db/pkg/app-shells/zsh-5.9-r6", "/home/linuxbrew/.linuxbrew/Cellar/git/2.43.0",
              "/home/linuxbrew/.linuxbrew/Cellar/wget/1.21.4", "/home/user/.local/share/flatpak/app/org.gnome.Maps"};
    m.files["/snap/README"] = "";
    m.links["/snap/current"] = "core22";
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_packages()); });
    EXPECT_EQ(out, "{\"packages\":{\"managers\":\"dpkg: 2, apk: 2, xbps: 3, emerge: 3, opkg: 2, snap: 2, brew: 2, "
                   "flatpak-user: 1\",\"total\":17}}");

    Machine damaged = packages_machine();
    damaged.fifos = {"/lib/apk/db/installed"};
    damaged.dirs = {"/var/db/xbps/pkgdb-0.38.plist", "/var/db/pkg/app-misc/screen-4.9", "/snap/bin",
                    "/home/linuxbrew/.linuxbrew"};
    damaged.links["/var/db/pkg/sys-apps"] = "/usr";
    damaged.fifos.push_back("/var/db/pkg/app-misc/fifo-1.0");
    damaged.binds["/usr/lib/opkg/status"] = "/dev/zero";
    damaged.links["/snap/firefox"] = "/usr";
    damaged.files["/home/linuxbrew/.linuxbrew/Cellar"] = "not a directory\n";
    damaged.env["HOME"] = "home/user";
    RUN_ON_MACHINE_OR_SKIP(damaged_out, damaged, [] { return std::string(teralune_packages()); });
    EXPECT_EQ(damaged_out, "{\"packages\":{\"managers\":\"emerge: 1, snap: 0\",\"total\":1}}");
}

// Portage's walk has bounds: 1,024 categories and 32,768 entries in all
// (hidden ones too, but "." and ".."). At a bound the packages count; one
// entry more and there is no count rather than the count of a part.
TEST(Packages, PortageWalkIsBounded) {
    const struct {
        int categories, packages; // packages in each category
        const char* one_more;     // then made, one entry past the bound
        std::string at_bound;
    } cases[] = {
        {1024, 1, "/var/db/pkg/cat-extra", "emerge: 1024\",\"total\":1024"},
        {1, 32767, "/var/db/pkg/cat-0/.keep", "emerge: 32767\",\"total\":32767"},
    };
    for (const auto& c : cases) {
        Machine m = packages_machine();
        for (int i = 0; i < c.categories; i++)
            for (int j = 0; j < c.packages; j++)
                m.dirs.push_back("/var/db/pkg/cat-" + std::to_string(i) + "/pkg-" + std::to_string(j) + "-1.0");
        RUN_ON_MACHINE_OR_SKIP(out, m, [&] {
            std::string at_bound = teralune_packages();
            mkdir(c.one_more, 0755);
            return at_bound + "\n" + teralune_packages();
        });
        EXPECT_EQ(out, "{\"packages\":{\"managers\":\"" + c.at_bound + "}}\n" +
                           "{\"packages\":{\"managers\":\"unknown\",\"total\":0}}")
            << c.one_more;
    }
}

// apk's, opkg's and xbps's databases are read whole, however long their
// lines, or not at all: past 256 MiB the manager is left out.
TEST(Packages, PackageListsAreReadWhole) {
    std::string apk, opkg, xbps = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    // 2,326 packages of 9,016 bytes each, most of them the list of files.
    for (int i = 0; i < 2326; i++) {
        std::string stanza = "C:Q1abc=\nP:pkg-" + std::to_string(i) + "\nV:1.0-r0\nF:usr/lib\n";
        while (stanza.size() < 9015 - 40)
            stanza += "R:file-" + std::to_string(stanza.size()) + "\nZ:Q1xyz=\n";
        apk += stanza + std::string(9015 - stanza.size(), 'a') + "\n";
    }
    for (int i = 0; i < 18000; i++)
        opkg += "Package: p" + std::to_string(i) + "\nStatus: install ok installed\nDescription: " +
                std::string(900, 'd') + "\n\n";
    for (int i = 0; i < 1000; i++)
        xbps += "<key>pkg-" + std::to_string(i) + "</key><dict><key>pkgver</key><string>pkg-" + std::to_string(i) +
                "_1</string></dict>";
    xbps += "</dict></plist>\n";
    ASSERT_EQ(apk.size(), 2326u * 9016);
    ASSERT_GT(opkg.size(), 16u << 20);
    const struct {
        const char* what;
        const char* path;
        std::string text;
        long long size; // grown to this many bytes, sparse
        const char* managers; // and the total
    } cases[] = {
        {"a 20 MiB apk database", "/lib/apk/db/installed", apk, 0, "apk: 2326\",\"total\":2326"},
        {"an 18 MiB opkg status file", "/usr/lib/opkg/status", opkg, 0, "opkg: 18000\",\"total\":18000"},
        {"a plist of 1,000 packages on one line", "/var/db/xbps/pkgdb-0.38.plist", xbps, 0,
         "xbps: 1000\",\"total\":1000"},
        {"an apk database past 256 MiB", "/lib/apk/db/installed", apk, (256 << 20) + 1, "unknown\",\"total\":0"},
    };
    for (const auto& c : cases) {
        Machine m = packages_machine();
        m.files[c.path] = c.text;
        if (c.size)
            m.sizes[c.path] = c.size;
        RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_packages()); });
        EXPECT_EQ(out, std::string("{\"packages\":{\"managers\":\"") + c.managers + "}}") << c.what;
    }
}

TEST(Packages, UnreadableStatusStillShowsDpkg) {
    Machine m = packages_machine();
    m.unreadable = {"/var/lib/dpkg/status"};
    RUN_ON_MACHINE_OR_SKIP(out, m, [] { return std::string(teralune_packages()); });
    EXPECT_EQ(out, "{\"packages\":{\"managers\":\"dpkg: 0\",\"total\":0}}");
}

TEST(Packages, ThisMachineCountsStanzaLines) {
    std::ifstream status("/var/lib/dpkg/status");
    if (!status)
        GTEST_SKIP() << "no dpkg on this machine";
    long long expected = 0;
    for (std::string line; std::getline(status, line);)
        expected += line.rfind("Package: ", 0) == 0;
    std::string doc = teralune_packages();
    EXPECT_EQ(json_error(doc), "");
    EXPECT_NE(doc.find("\"managers\":\"dpkg: " + std::to_string(expected)), std::string::npos) << doc;
}

} // namespace
