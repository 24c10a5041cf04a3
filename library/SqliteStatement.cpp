/*
 * Wraps one SQLite statement from prepare to finalize and remembers failure in m_failed. The
 * caller binds values, then calls Step for each row or Run to go to the end, and Reset before
 * binding again. If preparing fails, the binding calls do nothing and Step returns false, so a
 * chain of calls can be checked once at its end.
 */
#include "library/SqliteStatement.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        m_failed = true;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    if (m_stmt != nullptr)
        sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so value may be a temporary.
    if (m_stmt != nullptr)
        sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::optional<double> value) {
    if (m_stmt != nullptr) {
        if (value)
            sqlite3_bind_double(m_stmt, index, *value);
        else
            sqlite3_bind_null(m_stmt, index);
    }
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    if (m_stmt != nullptr)
        sqlite3_bind_null(m_stmt, index);
    return *this;
}

bool SqliteStatement::Step() {
    if (m_stmt == nullptr)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_failed = true;
    return false;
}

bool SqliteStatement::Run() {
    while (Step()) {
    }
    return !m_failed;
}

void SqliteStatement::Reset() {
    // A statement that never prepared keeps its failed mark, since a reset cannot repair it.
    if (m_stmt == nullptr)
        return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    m_failed = false;
}

// The column readers need a row from Step; columns count from 0, unlike parameters.
std::int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::string SqliteStatement::Text(int column) const {
    // The text is fetched before its byte count, because fetching may convert the value and change
    // its length. NULL comes back as an empty string.
    const auto* text = sqlite3_column_text(m_stmt, column);
    if (text == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::optional<double> SqliteStatement::Real(int column) const {
    if (IsNull(column))
        return std::nullopt;
    return sqlite3_column_double(m_stmt, column);
}

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}
