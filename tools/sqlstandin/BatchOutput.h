#pragma once
// Where a running batch sends what the client should see. The connection turns these calls into
// TDS tokens; tests can collect them directly.
#include "ResultSet.h"
#include "TdsTokens.h"

namespace sqlstandin {

class BatchOutput {
public:
    virtual ~BatchOutput() = default;
    virtual void resultSet(const ResultSet& rs) = 0;
    // A result sent as the query produces it: the columns, each row, then the end (also after an
    // error part-way, so the rows before it are kept as SQL Server keeps them). row() answers
    // false once the client cancelled. By default the rows are collected and given to resultSet().
    virtual void beginRows(const std::vector<Column>& columns) { FStreamed = ResultSet{columns, {}}; }
    virtual bool row(Row&& values) {
        FStreamed.rows.push_back(std::move(values));
        return true;
    }
    virtual void endRows() {
        ResultSet rs = std::move(FStreamed);
        FStreamed = {};
        resultSet(rs);
    }
    virtual void message(const ServerMessage& m) = 0;
    // End of one statement: done::Count when `count` is meaningful, done::Error after an error.
    virtual void statementDone(std::uint16_t status, std::uint16_t curCmd, std::uint64_t count) = 0;
    virtual void databaseChanged(const QString& newDatabase, const QString& oldDatabase) = 0;
    // True once the client asked to cancel (attention) or went away.
    virtual bool cancelled() = 0;

private:
    ResultSet FStreamed;
};

namespace curcmd {
constexpr std::uint16_t Select = 0xC1;
constexpr std::uint16_t Insert = 0xC3;
constexpr std::uint16_t Delete = 0xC4;
constexpr std::uint16_t Update = 0xC5;
constexpr std::uint16_t Other = 0x00;
} // namespace curcmd

} // namespace sqlstandin
