#pragma once
// Shared helpers of the store tests: a private temporary folder, a settable clock and a second, raw
// SQLite connection to look at what the Store really wrote.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "store/store.h"

namespace lirevo::test {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lirevo-store-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string db() const { return m_path + "/" + kDatabaseFileName; }

  private:
    std::string m_path;
};

// A second connection to the same file, for checks the Store does not offer.
class RawDb {
  public:
    explicit RawDb(const std::string& file) {
        sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool exec(const std::string& sql) {
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The first column of the first row as text ("" when there is none or the query fails).
    std::string text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            if (const unsigned char* t = sqlite3_column_text(stmt, 0)) {
                out.assign(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
            }
        }
        sqlite3_finalize(stmt);
        return out;
    }
    std::int64_t integer(const std::string& sql) {
        const std::string t = text(sql);
        return t.empty() ? -999 : std::stoll(t);
    }

  private:
    sqlite3* m_db = nullptr;
};

// A Store in its own folder whose clock the test sets.
class StoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        ASSERT_TRUE(m_store.open(m_folder.path()));
    }

    TempFolder m_folder;
    std::int64_t m_now = 1'700'000'000;
    Store m_store{[this] { return m_now; }};
};

}  // namespace lirevo::test
